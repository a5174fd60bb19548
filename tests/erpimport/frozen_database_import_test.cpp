// An import cycle whose database link freezes after the first document, on both back offices:
// the cycle ends once the command time-out has passed, the file that was waiting is logged with
// the time-out as its database error, the folder's scan ends there, and the next cycle connects
// again and imports what is left.
//
// The link runs through a relay of the test's own. It freezes at a chosen moment: an insert
// trigger of the chosen document connects to the relay's signal port (which freezes the link)
// and then refuses the insert, so no half-done row holds a lock while the link stays frozen. The
// trigger does this once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/call_watchdog.h"
#include "database/firebird_session.h"
#include "database/oracle_session.h"
#include "backend_fixture.h"
#include "import_fixture.h"

using namespace integrador;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimeout = 2;

using erptest::Backend;

class FrozenDatabaseImport : public erptest::BackendImportTest {
 protected:
  void SetUp() override {
    openBackend(true);
    if (HasFatalFailure() || IsSkipped()) return;
    dm_.FParametroSistema.FirebirdTimeoutComando = kTimeout;
    dm_.FParametroSistema.OracleTimeoutComando = kTimeout;
  }

  // The first insert of NFC-e number `number` freezes the link and is refused.
  void freezeOnInsertOf(int number) {
    const std::string n = std::to_string(number);
    const std::string signal = std::to_string(relay_->signalPort());
    if (GetParam() == Backend::Firebird) {
      admin_->execute("CREATE GENERATOR G_FREEZE");
      admin_->execute("CREATE EXCEPTION E_FROZEN 'link frozen'");
      admin_->commit();
      admin_->execute(
          "CREATE TRIGGER FREEZE_LINK FOR TOFF_EVENTO_NFCE BEFORE INSERT AS BEGIN "
          "IF (NEW.TOFF_NUMERO_NOTA_PK = " + n + ") THEN IF (GEN_ID(G_FREEZE, 1) = 1) THEN BEGIN "
          "BEGIN EXECUTE STATEMENT 'select 1 from rdb$database' ON EXTERNAL '127.0.0.1/" + signal + ":freeze' "
          "AS USER 'freeze' PASSWORD 'freeze'; WHEN ANY DO BEGIN END END "
          "EXCEPTION E_FROZEN; END END");
      admin_->commit();
    } else {
      testsupport::runPsql(
          postgresServer_, postgres_->name(),
          "CREATE EXTENSION dblink; CREATE SEQUENCE freeze_once; "
          "CREATE FUNCTION freeze_link() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
          "IF NEW.toff_numero_nota_pk = " + n + " THEN IF nextval('freeze_once') = 1 THEN "
          "BEGIN PERFORM dblink_connect_u('host=127.0.0.1 port=" + signal +
              " dbname=freeze user=freeze sslmode=disable gssencmode=disable connect_timeout=5'); "
          "EXCEPTION WHEN OTHERS THEN NULL; END; "
          "RAISE EXCEPTION 'link frozen'; END IF; END IF; RETURN NEW; END $$; "
          "CREATE TRIGGER freeze_link BEFORE INSERT ON TOFF_EVENTO_NFCE FOR EACH ROW EXECUTE FUNCTION freeze_link()");
    }
  }

  // The server still holds the cut connection's transaction, and the batch's uncommitted rows in
  // it, until it notices the close that the thawed link now carries. Until then, Firebird refuses
  // to read those rows (a no-wait read meets a concurrent update), and the next cycle would meet
  // the same conflict on that file, which then waits one cycle more. Waits (at most a minute)
  // for the rollback, so the next cycle shows the import itself.
  void waitForTheCutTransactionToEnd() {
    for (int i = 0; i < 600; ++i) {
      try {
        storedNumbers();
        return;
      } catch (const DatabaseError&) {
        admin_->rollback();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    FAIL() << "the server kept the cut connection's transaction for a minute";
  }

};

TEST_P(FrozenDatabaseImport, CycleEndsAtTheTimeOutAndTheNextOneImportsTheRest) {
  // The import takes the files in name order: the link freezes on the second.
  const std::vector<std::string> order = stageNumbered({501, 502, 503});
  freezeOnInsertOf(502);

  const auto t0 = Clock::now();
  dm_.doImportERP();
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_LT(took, kTimeout + 15.0);
  EXPECT_FALSE(dm_.configuredSession().connected());
  const auto log = dir_.logMessages();
  EXPECT_TRUE(erptest::contains(log, in_ + ": " + noAnswerMessage(kTimeout))) << dir_.logBytes();
  // The file in work: the one whose insert froze, or on Firebird, where the documents' rows go
  // several to a request, the first of the request that carried it.
  const std::string inWork = GetParam() == Backend::Firebird ? order[0] : order[1];
  EXPECT_TRUE(erptest::contains(log, "CurrentFileName: " + in_ + inWork));
  EXPECT_TRUE(erptest::contains(log, "LocalErros: 9"));
  EXPECT_EQ(erptest::filesIn(in_), order) << "the scan ended there";

  relay_->thaw();
  waitForTheCutTransactionToEnd();
  // The first document was inserted in the batch the cut link took with it: nothing is stored,
  // and it stays in the folder with the others.
  EXPECT_TRUE(storedNumbers().empty());
  dm_.doImportERP();
  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{501, 502, 503}));
  EXPECT_TRUE(erptest::filesIn(in_).empty());
}

INSTANTIATE_TEST_SUITE_P(, FrozenDatabaseImport, ::testing::Values(Backend::Firebird, Backend::Oracle),
                         erptest::backendName);

}  // namespace
