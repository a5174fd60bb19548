// The Oracle logons as seen from the integrator, on a fake session: what the logon walk tries,
// in which order, what it logs and remembers, and the plain logon's reuse of an open session.
// (Only an Oracle server says "ORA-01017:", so the walk cannot run against the stand-in.)
#include <gtest/gtest.h>

#include <filesystem>

#include <set>

#include "database/credential_list.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "support/test_env.h"
#include "support/test_support.h"

using namespace integrador;

namespace {

constexpr const char* kRejected = "ORA-01017: invalid username/password; logon denied";

class FakeOracle final : public OracleSession {
 public:
  std::set<std::string> accepted;  // passwords the server takes
  std::string otherError;          // when set, every logon fails with it
  std::vector<OracleLogon> logons;
  int disconnects = 0;

  void logon(const OracleLogon& l) override {
    logons.push_back(l);
    connected_ = false;
    if (!otherError.empty()) throw DatabaseError(otherError);
    if (accepted.count(l.password) == 0) throw DatabaseError(kRejected);
    connected_ = true;
  }
  bool connected() const override { return connected_; }
  void disconnect() noexcept override {
    ++disconnects;
    connected_ = false;
  }
  std::unique_ptr<Query> openQuery(const std::string&, const std::vector<SqlParameter>&) override {
    throw DatabaseError("fake");
  }
  void execute(const std::string&) override { throw DatabaseError("fake"); }
  void commit() override {}
  void rollback() override {}
  bool inTransaction() const override { return false; }
  PreparedStatement& prepared(const std::string&) override { throw DatabaseError("fake"); }

  std::vector<std::string> passwords() const {
    std::vector<std::string> out;
    for (const auto& l : logons) out.push_back(l.password);
    return out;
  }

 private:
  bool connected_ = false;
};

class CredentialWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    integ_.FParametroSistema.BD = "ORACLE";
    integ_.FParametroSistema.OracleSenhaCriptografada = 1;
    integ_.FParametroSistema.OracleHost = "orahost";
    integ_.FParametroSistema.OraclePort = "1599";
    integ_.FParametroSistema.OracleInstance = "ORCL";
    integ_.FParametroSistema.OracleUsuario = "plainuser";
    integ_.FParametroSistema.OracleSenha = "plainpass";
    auto fake = std::make_unique<FakeOracle>();
    fake_ = fake.get();
    integ_.DBSRV = std::move(fake);
  }

  // The credential file with APPUSER.1 to APPUSER.11 = "senha1" ... "senha11".
  void writeList() {
    std::vector<std::string> passwords;
    for (int i = 1; i <= 11; ++i) passwords.push_back("senha" + std::to_string(i));
    writeCredentialFile(dir_.path() + kCredentialFileName, makeCredentialFile(randomBlowfishKey(), passwords));
  }

  std::vector<std::string> oracleLines() const {
    std::vector<std::string> out;
    for (const auto& m : dir_.logMessages()) {
      if (m.rfind("Oracle: ", 0) == 0) out.push_back(m);
    }
    return out;
  }

  std::string indice() const {
    return testsupport::exists(dir_.path() + "indice.txt") ? testsupport::readFile(dir_.path() + "indice.txt")
                                                           : "<none>";
  }

  testsupport::ServiceDir dir_;
  testsupport::TestEnv env_;
  TDM_INTEGRADOR integ_{env_};
  FakeOracle* fake_ = nullptr;
};

TEST_F(CredentialWalk, DefaultPasswordAcceptedAtOnce) {
  writeList();
  fake_->accepted = {"kvt8051"};
  EXPECT_TRUE(integ_.connectDatabase());
  ASSERT_EQ(fake_->logons.size(), 1u);
  const OracleLogon& l = fake_->logons[0];
  EXPECT_EQ(l.user, "appuser");
  EXPECT_EQ(l.password, "kvt8051");
  EXPECT_EQ(l.serverText(), "orahost:1521:ORCL");  // never OraclePort on this path
  EXPECT_EQ(l.dateFormat, "DD/MM/RR");
  EXPECT_EQ(l.dateLanguage, "BRAZILIAN PORTUGUESE");
  EXPECT_EQ(l.loginTimeoutSeconds, 10);
  EXPECT_EQ(l.connectionTemplate, integ_.FParametroSistema.OracleConexaoODBC);
  EXPECT_TRUE(dir_.logMessages().empty());
  EXPECT_EQ(indice(), "<none>");
  EXPECT_TRUE(integ_.FOracleAtivo);
  EXPECT_FALSE(integ_.FBloqueado);

  // Every call logs on anew, even with the session open.
  const int before = fake_->disconnects;
  EXPECT_TRUE(integ_.connectDatabase());
  EXPECT_EQ(fake_->logons.size(), 2u);
  EXPECT_GT(fake_->disconnects, before);
}

TEST_F(CredentialWalk, RejectedThenTheThirdEntryIsRememberedAndUsedFirst) {
  writeList();
  fake_->accepted = {"senha3"};
  EXPECT_TRUE(integ_.connectDatabase());
  EXPECT_EQ(fake_->passwords(), (std::vector<std::string>{"kvt8051", "senha1", "senha2", "senha3"}));
  EXPECT_EQ(oracleLines(), std::vector<std::string>(3, std::string("Oracle: ") + kRejected));
  EXPECT_EQ(indice(), "3\r\n");
  EXPECT_TRUE(integ_.FOracleAtivo);
  EXPECT_FALSE(integ_.FBloqueado);
  EXPECT_TRUE(env_.sleeps.empty());

  // indice.txt holds 3: a single attempt with entry 3, nothing logged.
  fake_->logons.clear();
  const size_t lines = dir_.logMessages().size();
  EXPECT_TRUE(integ_.connectDatabase());
  EXPECT_EQ(fake_->passwords(), (std::vector<std::string>{"senha3"}));
  EXPECT_EQ(dir_.logMessages().size(), lines);
}

TEST_F(CredentialWalk, NothingAcceptedMakesTwentyFourAttempts) {
  writeList();
  testsupport::writeFile(dir_.path() + "indice.txt", "7\r\n");
  fake_->accepted = {"not-in-the-list"};
  EXPECT_FALSE(integ_.connectDatabase());
  const auto tried = fake_->passwords();
  ASSERT_EQ(tried.size(), 24u);
  EXPECT_EQ(tried[0], "senha7");
  EXPECT_EQ(tried[1], "senha1");
  EXPECT_EQ(tried[11], "senha11");
  EXPECT_EQ(tried[12], "");  // DBAUSER and SUPUSER lines have no APPUSER entry: empty password
  EXPECT_EQ(tried[23], "");
  EXPECT_EQ(oracleLines().size(), 24u);
  EXPECT_EQ(indice(), "7\r\n");  // kept
  EXPECT_FALSE(integ_.FOracleAtivo);
  EXPECT_FALSE(integ_.FBloqueado);
  EXPECT_FALSE(fake_->connected());
  EXPECT_TRUE(env_.sleeps.empty());
}

// A credential file that is there but cannot be read (here a folder at its name; on Windows also
// a file the service's account may not read) is said, and no logon is tried: with the default
// password alone each cycle could lock the application user.
TEST_F(CredentialWalk, UnreadableListIsSaidAndNoLogonTried) {
  const std::string path = dir_.path() + kCredentialFileName;
  std::filesystem::create_directory(path);
  fake_->accepted = {"kvt8051"};
  EXPECT_FALSE(integ_.connectDatabase());
  EXPECT_TRUE(fake_->logons.empty());
  ASSERT_EQ(oracleLines().size(), 1u);
  EXPECT_EQ(oracleLines()[0].rfind("Oracle: " + path + " cannot be read (", 0), 0u) << oracleLines()[0];
  EXPECT_FALSE(integ_.FOracleAtivo);
  EXPECT_FALSE(integ_.FBloqueado);
}

TEST_F(CredentialWalk, AnotherErrorLogsOnceAndPauses) {
  writeList();
  fake_->otherError = "ORA-12541: TNS:no listener";
  EXPECT_FALSE(integ_.connectDatabase());
  EXPECT_EQ(fake_->logons.size(), 1u);
  EXPECT_EQ(oracleLines(), (std::vector<std::string>{"Oracle: ORA-12541: TNS:no listener"}));
  EXPECT_EQ(env_.sleeps, (std::vector<int>{30000}));
  EXPECT_FALSE(integ_.FOracleAtivo);
  EXPECT_FALSE(integ_.FBloqueado);
}

TEST_F(CredentialWalk, GuardMakesANestedCallFailAtOnce) {
  integ_.FBloqueado = true;
  EXPECT_FALSE(integ_.connectOracleAppUser(*fake_));
  EXPECT_TRUE(fake_->logons.empty());
  EXPECT_TRUE(dir_.logMessages().empty());
  EXPECT_TRUE(integ_.FBloqueado);  // left as it was
}

// A missing, empty, multi-line or non-numeric indice.txt, or a stored number without an entry,
// starts with the default password; a missing credential file is an empty list.
TEST_F(CredentialWalk, FirstAttemptWithoutAUsableIndex) {
  writeList();
  integ_.FParametroSistema.OracleSenhaPadrao = "padrao-da-loja";
  fake_->accepted = {"padrao-da-loja"};
  for (const char* content : {"<none>", "", "3\r\n4\r\n", "abc\r\n", "12\r\n", "-1\r\n"}) {
    if (std::string(content) == "<none>") {
      std::remove((dir_.path() + "indice.txt").c_str());
    } else {
      testsupport::writeFile(dir_.path() + "indice.txt", content);
    }
    fake_->logons.clear();
    EXPECT_TRUE(integ_.connectDatabase()) << content;
    EXPECT_EQ(fake_->passwords(), (std::vector<std::string>{"padrao-da-loja"})) << content;
  }
  EXPECT_EQ(integ_.readCredentialIndex(), -1);
  for (const auto& [content, index] : {std::pair<const char*, int32_t>{" 5 \r\n", 5}, {"\t+6\r\n", 6},
                                        {"+-5\r\n", -1}, {"5 5\r\n", -1}, {"99999999999\r\n", -1}}) {
    testsupport::writeFile(dir_.path() + "indice.txt", content);
    EXPECT_EQ(integ_.readCredentialIndex(), index) << content;
  }

  std::remove((dir_.path() + kCredentialFileName).c_str());
  std::remove((dir_.path() + "indice.txt").c_str());
  fake_->accepted = {};
  fake_->logons.clear();
  EXPECT_FALSE(integ_.connectDatabase());
  EXPECT_EQ(fake_->passwords(), (std::vector<std::string>{"padrao-da-loja"}));
  EXPECT_EQ(oracleLines().size(), 1u);
}

TEST_F(CredentialWalk, PlainLogonUsesTheParametersAndReusesAnOpenSession) {
  integ_.FParametroSistema.OracleSenhaCriptografada = 0;
  fake_->accepted = {"plainpass"};
  EXPECT_TRUE(integ_.connectDatabase());
  ASSERT_EQ(fake_->logons.size(), 1u);
  const OracleLogon& l = fake_->logons[0];
  EXPECT_EQ(l.user, "plainuser");
  EXPECT_EQ(l.serverText(), "orahost:1599:ORCL");
  EXPECT_EQ(l.dateFormat, "DD/MM/YYYY");
  EXPECT_EQ(l.dateLanguage, "");
  EXPECT_EQ(l.loginTimeoutSeconds, 10);
  EXPECT_TRUE(integ_.connectDatabase());  // open: reused, no new logon, no log line
  EXPECT_EQ(fake_->logons.size(), 1u);
  EXPECT_TRUE(dir_.logMessages().empty());

  fake_->disconnect();
  fake_->accepted = {};
  EXPECT_FALSE(integ_.connectOracle());
  EXPECT_EQ(dir_.logMessages(),
            (std::vector<std::string>{std::string("Erro ao tentar conectar em: orahost:1599:ORCL\r\nMensagem de Erro: ") +
                                      kRejected}));
  EXPECT_TRUE(env_.sleeps.empty());
}

}  // namespace
