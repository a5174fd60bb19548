// Stopping the foreground service in embedded mode (Embarcado=1) with SIGTERM or SIGINT at the
// moments an operator's stop lands: during the start delay, in the middle of an import, while
// idle; and one cycle of --once in the middle of its import. Every stop must end with exit code 0,
// no error entry, the database file free for the next program, and every stored document archived
// and every archived one stored: the service finishes its running import ("#Sistema finalizado"
// its last log entry), --once stops between files (the documents not yet read wait in the folder).
//
// The embedded engine runs inside the service, so its reaction to these signals is part of the
// stop: it must neither shut itself down under the running import nor hang in the final detach.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "database/firebird_session.h"
#include "run_binary.h"
#include "support/firebird_test_db.h"
#include "support/test_support.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Enough for an import of several batches (the files of a batch leave the folder together after
// its commit), so that the signal lands while later batches are still under way.
constexpr int kDocuments = 2000;
constexpr int kStopBoundSeconds = 30;

// The sample authorised NFC-e under a number of its own (number and access key), so each file
// stores one row.
std::string nfceNumbered(const std::string& sample, int number) {
  std::string doc = sample;
  auto replaceAll = [&doc](const std::string& from, const std::string& to) {
    for (size_t at = doc.find(from); at != std::string::npos; at = doc.find(from, at + to.size()))
      doc.replace(at, from.size(), to);
  };
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09d", number);
  replaceAll("<nNF>1234</nNF>", "<nNF>" + std::to_string(number) + "</nNF>");
  replaceAll("000001234112345", std::string(digits) + "112345");
  return doc;
}

size_t xmlFilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".xml") ++n;
  return n;
}

enum class When { StartDelay, Import, Idle };

struct StopCase {
  const char* name;
  int signal;
  When when;
  bool once = false;  // one cycle of --once instead of the service
};

TEST(EmbeddedStop, EveryStopEndsCleanly) {
  const StopCase cases[] = {
      {"SIGTERM during the start delay", SIGTERM, When::StartDelay},
      {"SIGTERM in the middle of the import", SIGTERM, When::Import},
      {"SIGINT in the middle of the import", SIGINT, When::Import},
      {"SIGTERM while idle", SIGTERM, When::Idle},
      {"SIGINT while idle", SIGINT, When::Idle},
      {"SIGTERM in the middle of the import of --once", SIGTERM, When::Import, true},
      {"SIGINT in the middle of the import of --once", SIGINT, When::Import, true},
  };
  const std::string sample =
      readFile(testsupport::sourceDir() + "/examples/integration/nfce400-autorizada_env.xml");
  ASSERT_FALSE(sample.empty());
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ServiceDir dir;
    const std::string db = dir.path() + "dbsrv.gdb";
    const std::string in = dir.path() + "integration/";
    testsupport::createEmbeddedDatabase(db);
    writeFile(dir.path() + "Parametros.ini",
              "[Params]\r\nImportaXMLAtivo=1\r\nIntervalo=1\r\nPathRetornoERP=" + in +
                  "\r\nBD=FIREBIRD\r\n[Firebird]\r\nBanco=" + db +
                  "\r\nEmbarcado=1\r\n[NDD]\r\nDownloadXMLAtivo=0\r\n[TIRdfe]\r\nDownloadXMLAtivo=0\r\n"
                  "ListaCNPJ=00000000000000\r\n");
    for (int i = 0; i < kDocuments; ++i) {
      const int number = 500000 + i;
      writeFile(in + "stop-" + std::to_string(number) + "_env.xml", nfceNumbered(sample, number));
    }

    ForegroundService service(dir.path(), c.once);
    ASSERT_TRUE(service.started());
    switch (c.when) {
      case When::StartDelay:
        std::this_thread::sleep_for(std::chrono::seconds(1));
        break;
      case When::Import: {  // the first documents are archived: the import is under way
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (xmlFilesIn(in) + 5 > static_cast<size_t>(kDocuments) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_LT(xmlFilesIn(in), static_cast<size_t>(kDocuments)) << "the import did not begin";
        ASSERT_GT(xmlFilesIn(in), 0u) << "the import ended before the signal: make kDocuments larger";
        break;
      }
      case When::Idle:
        ASSERT_TRUE(service.waitReady(60)) << "no READY=1";
        break;
    }
    service.signal(c.signal);
    ASSERT_EQ(service.waitExit(kStopBoundSeconds), 0)
        << "no exit code 0 within " << kStopBoundSeconds << " s (a crash, an error, or a hang killed)\n"
        << dir.logBytes();

    const auto log = dir.logMessages();
    ASSERT_FALSE(log.empty());
    if (!c.once) {
      EXPECT_EQ(log.back(), "#Sistema finalizado");
    }
    for (const std::string& m : log) {
      for (const char* error : {"SQL ERRO", "Não conectou", "LocalErros", "Erro ao tentar conectar", "shutdown"})
        EXPECT_TRUE(m.find(error) == std::string::npos) << "error entry: " << m;
    }
    const bool started = std::find(log.begin(), log.end(), "#Sistema iniciado") != log.end();
    EXPECT_EQ(started, c.when != When::StartDelay && !c.once);
    const int left = static_cast<int>(xmlFilesIn(in));
    int stored = c.when == When::StartDelay ? 0 : kDocuments;
    if (c.once) {
      EXPECT_GT(left, 0) << "--once finished its import instead of stopping between files";
      stored = kDocuments - left;
    }
    EXPECT_EQ(left, kDocuments - stored) << "documents left in the folder";

    // The file is free and whole: this process opens it and finds every document stored.
    integrador::FirebirdSession after;
    integrador::FirebirdLogin login;
    login.database = db;
    login.user = "SYSDBA";
    login.embedded = true;
    ASSERT_NO_THROW(after.open(login));
    EXPECT_EQ(after.openQuery("select count(1) N from TOFF_EVENTO_NFCE")->asInteger("N"), stored);
    after.disconnect();
  }
}

}  // namespace
