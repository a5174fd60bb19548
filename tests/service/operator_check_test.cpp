// `srvIntegradorNDD --check` against the real Firebird server, the PostgreSQL stand-in through
// ODBC and both stand-in web services: a good configuration passes; each fault gives its one FAIL
// line and exit 1; nothing changes in the folder, the queues or the tables; no secret is printed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "concentrator_standin.h"
#include "database/firebird_session.h"
#include "run_binary.h"
#include "support/firebird_test_db.h"
#include "support/pg_test_db.h"
#include "support/posix/silent_listener.h"
#include "support/test_support.h"
#include "taxreceipt_standin.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const std::string kToken = "Tok3n-que-nao-aparece";

using testsupport::linesStartingWith;

// The service folder of one check: Parametros.ini built from sections of lines, so a case can
// change one key.
struct Ini {
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  void set(const std::string& section, const std::string& key, const std::string& value) {
    for (auto& [name, lines] : sections) {
      if (name != section) continue;
      for (auto& line : lines)
        if (line.rfind(key + "=", 0) == 0) {
          line = key + "=" + value;
          return;
        }
      lines.push_back(key + "=" + value);
      return;
    }
    sections.push_back({section, {key + "=" + value}});
  }
  std::string text() const {
    std::string t;
    for (const auto& [name, lines] : sections) {
      t += "[" + name + "]\r\n";
      for (const auto& l : lines) t += l + "\r\n";
    }
    return t;
  }
};

class OperatorCheck : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    server_ = server;
    concentrator_ = std::make_unique<standin::ConcentratorStandIn>(true);
    concentrator_->start();
    concentrator_->certificate()->writePem(dir_.path() + "ca.pem");
    concentrator_->enqueue({"35240512345678000190650010000001231000001234_env.xml", "<nfeProc/>", "ID-1", false});
    taxReceipt_ = std::make_unique<standin::TaxReceiptStandIn>(false);
    taxReceipt_->start();
    in_ = dir_.path() + "in/";
    fs::create_directories(in_);
    writeFile(in_ + "1_env.xml", readFile(testsupport::sourceDir() + "/examples/integration/nfce400-autorizada_env.xml"));

    ini_.set("Params", "ImportaXMLAtivo", "1");
    ini_.set("Params", "PathRetornoERP", in_);
    ini_.set("Params", "BD", "FIREBIRD");
    ini_.set("Params", "IPServidorTirvel", server.host);
    ini_.set("Firebird", "Banco", db_->path());
    ini_.set("Firebird", "Usuario", server.user);
    ini_.set("Firebird", "Senha", server.password);
    ini_.set("Firebird", "Porta", std::to_string(server.port));
    ini_.set("NDD", "DownloadXMLAtivo", "1");
    ini_.set("NDD", "Url", concentrator_->endpoint());
    ini_.set("NDD", "TokenID", kToken);
    ini_.set("NDD", "CertificadoCA", dir_.path() + "ca.pem");
    ini_.set("NDD", "TimeoutConexao", "5");
    ini_.set("NDD", "Timeout", "10");
    ini_.set("TIRdfe", "DownloadXMLAtivo", "1");
    ini_.set("TIRdfe", "Url", taxReceipt_->baseAddress());
    ini_.set("TIRdfe", "ListaCNPJ", "12345678000190");
    ini_.set("TIRdfe", "TimeoutConexao", "5");
    ini_.set("TIRdfe", "Timeout", "10");
  }

  RunResult check(const std::vector<std::string>& envs = {}) {
    writeFile(dir_.path() + "Parametros.ini", ini_.text());
    return runBinary({"--dir", dir_.path(), "--check"}, envs);
  }

  int storedRows() {
    integrador::FirebirdSession admin;
    admin.open(testsupport::adminLogin(server_, *db_));
    return admin.openQuery("select count(1) N from TOFF_EVENTO_NFCE")->asInteger("N");
  }

  testsupport::FirebirdServer server_;
  testsupport::TempDir dir_;
  std::string in_;
  Ini ini_;
  std::unique_ptr<standin::ConcentratorStandIn> concentrator_;
  std::unique_ptr<standin::TaxReceiptStandIn> taxReceipt_;
};

TEST_F(OperatorCheck, GoodConfigurationPassesAndChangesNothing) {
  const auto before = fs::last_write_time(in_ + "1_env.xml");
  const int rowsBefore = storedRows();
  const RunResult r = check();
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(linesStartingWith(r.out, "FAIL").empty()) << r.out;
  EXPECT_NE(r.out.find("All checks passed."), std::string::npos) << r.out;
  for (const char* line : {"OK    database Firebird: opened ", "OK    event tables: TOFF_EVENTO_NFCE, TOFF_EVENTO_SAT",
                           "OK    eForms service: answers HTTP", "OK    DF-e service: answers HTTP",
                           "OK    folder " /* the integration folder */, "OK    service name: srvIntegradorNDD"})
    EXPECT_EQ(linesStartingWith(r.out, line).size(), 1u) << line << "\n" << r.out;
  EXPECT_NE(r.out.find("1 file(s) waiting"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[NDD] DownloadXMLAtivo = 1  (file)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Params] Intervalo = 30  (default)"), std::string::npos) << r.out;

  // Nothing moved, downloaded, acknowledged, confirmed or stored; no log written.
  EXPECT_EQ(fs::last_write_time(in_ + "1_env.xml"), before);
  std::vector<std::string> below;
  for (const auto& e : fs::recursive_directory_iterator(in_)) below.push_back(e.path().filename().string());
  EXPECT_EQ(below, std::vector<std::string>{"1_env.xml"});
  EXPECT_EQ(concentrator_->queue().size(), 1u);
  EXPECT_TRUE(concentrator_->messages().empty()) << "no SOAP operation was called";
  EXPECT_TRUE(taxReceipt_->requests().empty()) << "no SOAP operation was called";
  EXPECT_EQ(storedRows(), rowsBefore);
  EXPECT_FALSE(testsupport::exists(dir_.path() + "Log")) << "no daily log";
  for (const std::string& secret : {server_.password, kToken})
    EXPECT_EQ(r.out.find(secret), std::string::npos) << "secret printed: " << secret;
}

TEST_F(OperatorCheck, EachFaultGivesItsOneFailLine) {
  auto otherCa = std::make_unique<standin::ConcentratorStandIn>(true);  // its certificate is not the concentrator's
  otherCa->certificate()->writePem(dir_.path() + "other-ca.pem");
  const std::string closed = std::to_string(testsupport::closedPort());
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string failLine;
  } cases[] = {
      {"wrong database password", [&] { ini_.set("Firebird", "Senha", "n40-e-esta"); },
       "FAIL  database Firebird: cannot open "},
      {"closed database port", [&] { ini_.set("Firebird", "Porta", closed); },
       "FAIL  database Firebird: " + server_.host + " port " + closed + " refused the connection: nothing listens"},
      {"missing integration folder", [&] { ini_.set("Params", "PathRetornoERP", dir_.path() + "nao-existe"); },
       "FAIL  folder "},
      {"wrong CA file", [&] { ini_.set("NDD", "CertificadoCA", dir_.path() + "other-ca.pem"); }, "FAIL  eForms TLS: "},
      {"closed DF-e port", [&] { ini_.set("TIRdfe", "Url", "http://127.0.0.1:" + closed); },
       "FAIL  DF-e connection: "},
      {"Url that is no web address", [&] { ini_.set("NDD", "Url", "ftp://127.0.0.1/x"); }, "FAIL  eForms Url: "},
      {"SrvID with a blank", [&] { ini_.set("Params", "SrvID", "Loja 01"); },
       "FAIL  service name: ''srvIntegradorNDDLoja 01'' is not a valid component name: SrvID in "},
  };
  const Ini good = ini_;
  for (const auto& c : cases) {
    ini_ = good;
    c.change();
    const RunResult r = check();
    EXPECT_EQ(r.code, 1) << c.name << "\n" << r.out;
    const auto fails = linesStartingWith(r.out, "FAIL");
    ASSERT_EQ(fails.size(), 1u) << c.name << "\n" << r.out;
    EXPECT_EQ(fails[0].rfind(c.failLine, 0), 0u) << c.name << "\n" << fails[0];
    EXPECT_EQ(r.out.find("n40-e-esta"), std::string::npos) << "a wrong password is a secret too";
  }
}

TEST_F(OperatorCheck, MissingTableIsNamed) {
  testsupport::FirebirdTestDatabase partial(server_);
  {
    integrador::FirebirdSession admin;
    admin.open(testsupport::adminLogin(server_, partial));
    admin.execute("drop table TOFF_EVENTO_SAT");
    admin.commit();
  }
  ini_.set("Firebird", "Banco", partial.path());
  const RunResult r = check();
  EXPECT_EQ(r.code, 1);
  const auto fails = linesStartingWith(r.out, "FAIL");
  ASSERT_EQ(fails.size(), 1u) << r.out;
  EXPECT_EQ(fails[0].rfind("FAIL  event tables: cannot read TOFF_EVENTO_SAT: ", 0), 0u) << fails[0];
}

// The folder is judged for the user the service runs as: here "nobody", which can read the
// folder but not write into it.
TEST_F(OperatorCheck, FolderTheServiceUserCannotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user";
  ::chmod(dir_.path().c_str(), 0777);  // the service folder itself stays writable
  ::chmod(in_.c_str(), 0755);
  ::chmod((dir_.path() + "ca.pem").c_str(), 0644);
  writeFile(dir_.path() + "Parametros.ini", ini_.text());
  ::chmod((dir_.path() + "Parametros.ini").c_str(), 0644);
  const RunResult r = runBinary({"--dir", dir_.path(), "--check"}, {}, "nobody");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const auto fails = linesStartingWith(r.out, "FAIL");
  ASSERT_EQ(fails.size(), 1u) << r.out << r.err;
  EXPECT_EQ(fails[0], "FAIL  folder " + in_ + ": not writable by user nobody (documents cannot be written nor archived)");
}

TEST_F(OperatorCheck, UnknownKeysAndUnreadableNumbersAreWarnings) {
  ini_.set("Params", "Intrvalo", "5");
  ini_.set("NDD", "DataLimit", "vinte");
  ini_.set("Firebrd", "Porta", "3050");
  const RunResult r = check();
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(linesStartingWith(r.out, "WARN"),
            (std::vector<std::string>{
                "WARN  Parametros.ini: [NDD] DataLimit = \"vinte\" is not a number: the default 20 applies",
                "WARN  Parametros.ini: unknown key [Params] Intrvalo: not read (a misspelt key leaves its setting at "
                "the default)",
                "WARN  Parametros.ini: unknown section [Firebrd]: its keys are not read"}));
}

// A value the service does not take as written is shown with the one it applies.
TEST_F(OperatorCheck, ValueTheServiceReplacesIsShownWithWhatItApplies) {
  ini_.set("Firebird", "TimeoutComando", "0");
  const RunResult r = check();
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("[Firebird] TimeoutComando = 0  (file; the service applies 120)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Oracle] TimeoutComando = 120  (default)"), std::string::npos) << r.out;
}

TEST(OperatorCheckFiles, MissingParametrosIniFails) {
  testsupport::TempDir dir;
  const RunResult r = runBinary({"--dir", dir.path(), "--check"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(linesStartingWith(r.out, "FAIL"),
            std::vector<std::string>{"FAIL  Parametros.ini: not found: " + dir.path() +
                                     "Parametros.ini (the service would run on its defaults, every step off)"});
  EXPECT_FALSE(testsupport::exists(dir.path() + "Log"));
}

// The example configurations an operator copies: every key is one the service reads, and each
// gives a valid service name (the checks of the places they name fail here, on a test machine).
TEST(OperatorCheckFiles, ExampleConfigurationsHoldOnlyKnownKeys) {
  for (const char* example : {"firebird-server", "embedded", "windows-firebird-server", "windows-oracle"}) {
    testsupport::TempDir dir;
    writeFile(dir.path() + "Parametros.ini",
              testsupport::readFile(testsupport::sourceDir() + "/examples/" + example + "/Parametros.ini"));
    const RunResult r = runBinary({"--dir", dir.path(), "--check"});
    EXPECT_EQ(linesStartingWith(r.out, "WARN  Parametros.ini"), std::vector<std::string>{}) << example << "\n" << r.out;
    EXPECT_EQ(linesStartingWith(r.out, "OK    service name: srvIntegradorNDD").size(), 1u) << example << "\n" << r.out;
  }
}

// A Parametros.ini an editor saved as UTF-8 without a byte-order mark reads "ç" as "Ã§": --check
// says so; ANSI text, a byte-order mark or ASCII alone read as written and get no warning.
TEST(OperatorCheckFiles, Utf8WithoutByteOrderMarkIsAWarning) {
  const std::string line = "[Params]\r\nPathRetornoERP=/srv/integra";
  struct Case {
    const char* what;
    std::string bytes;
    bool warned;
  } cases[] = {
      {"UTF-8 without a byte-order mark", line + "\xC3\xA7\xC3\xA3o/\r\n", true},
      {"ANSI (Windows-1252)", line + "\xE7\xE3o/\r\n", false},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + line + "\xC3\xA7\xC3\xA3o/\r\n", false},
      {"ASCII only", line + "cao/\r\n", false},
      {"ANSI whose letters happen to pair as UTF-8 once, then not", line + "\xC3\xA7\xE7/\r\n", false},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    writeFile(dir.path() + "Parametros.ini", c.bytes);
    const RunResult r = runBinary({"--dir", dir.path(), "--check"});
    const auto warnings = linesStartingWith(r.out, "WARN  Parametros.ini: saved as UTF-8 without a byte-order mark");
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.what << "\n" << r.out;
  }
}

// The installed unit is compared with the configuration: said nothing of while no unit is
// installed, OK once /INSTALL wrote it, one WARN line naming the folder that Folders.txt gained
// since, OK again after /INSTALL rewrote it.
TEST(OperatorCheckFiles, InstalledUnitLackingAConfiguredFolderIsAWarning) {
  testsupport::TempDir dir;
  testsupport::TempDir units;
  testsupport::TempDir stores;  // outside the service folder, which the unit allows as a whole
  fs::create_directories(stores.path() + "in");
  fs::create_directories(stores.path() + "Loja 2");
  writeFile(dir.path() + "Parametros.ini", "[Params]\r\nSrvID=7\r\nPathRetornoERP=" + stores.path() + "in\r\n");
  const std::vector<std::string> env = {"INTEGRADOR_UNIT_DIR=" + units.path()};
  const std::string subject = "unit " + units.path() + "srvIntegradorNDD7.service: ";
  const auto unitLines = [&] {
    const RunResult r = runBinary({"--dir", dir.path(), "--check"}, env);
    std::vector<std::string> lines = linesStartingWith(r.out, "OK    unit ");
    for (const std::string& warn : linesStartingWith(r.out, "WARN  unit ")) lines.push_back(warn);
    return lines;
  };
  const std::string allThere = "OK    " + subject + "ReadWritePaths holds the service folder and the 1 configured folder(s)";

  // Registered: 0, or 3 with the warning that a folder in /tmp is hidden from the service.
  const auto install = [&] {
    const int code = runBinary({"--dir", dir.path(), "/INSTALL", "/SILENT"}, env).code;
    return code == 0 || code == 3;
  };
  EXPECT_EQ(unitLines(), std::vector<std::string>{});
  ASSERT_TRUE(install());
  EXPECT_EQ(unitLines(), std::vector<std::string>{allThere});

  writeFile(dir.path() + "Folders.txt", stores.path() + "in\n" + stores.path() + "Loja 2/\n");
  EXPECT_EQ(unitLines(), std::vector<std::string>{"WARN  " + subject + "ReadWritePaths lacks " + stores.path() +
                                                  "Loja 2: the service cannot write there; run /INSTALL again to "
                                                  "rewrite the unit"});

  ASSERT_TRUE(install());
  EXPECT_EQ(unitLines(), std::vector<std::string>{"OK    " + subject +
                                                  "ReadWritePaths holds the service folder and the 2 configured folder(s)"});
}

// The Oracle credential file is checked before any logon: owner-only (no permission bit for group
// or others), a KEY line, every entry deciphers. The logon itself fails here (no driver, no server).
TEST(OperatorCheckFiles, CredentialFileReadableByOthersFails) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "oraSenhas.txt";
  writeFile(dir.path() + "Parametros.ini",
            "[Params]\r\nImportaXMLAtivo=1\r\nBD=ORACLE\r\nPathRetornoERP=" + dir.path() +
                "\r\n[Oracle]\r\nSenhaCriptografada=1\r\nHost=127.0.0.1\r\nPort=" +
                std::to_string(testsupport::closedPort()) + "\r\n");
  writeFile(file, "KEY=00112233445566778899AABBCCDDEEFF\r\nAPPUSER.1=\r\n");
  struct Case {
    mode_t mode;
    std::string line;
  } cases[] = {
      {0600, "OK    Oracle credential file: " + file + " is owner-only; 0 entries decipher"},
      {0400, "OK    Oracle credential file: " + file + " is owner-only; 0 entries decipher"},
      {0640, "FAIL  Oracle credential file: " + file + " is readable by others than its owner: chmod 600 it"},
      {0604, "FAIL  Oracle credential file: " + file + " is readable by others than its owner: chmod 600 it"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const RunResult r = runBinary({"--dir", dir.path(), "--check"});
    std::vector<std::string> lines = linesStartingWith(r.out, "OK    Oracle credential file");
    for (const std::string& fail : linesStartingWith(r.out, "FAIL  Oracle credential file")) lines.push_back(fail);
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << std::oct << c.mode << "\n" << r.out;
  }
}

// BD=ORACLE through ODBC on the PostgreSQL stand-in: the logon with the service's template and
// the event tables; a refused password is one FAIL line. Passwords written into the template are
// not shown.
TEST(OperatorCheckOracle, LogonAndTablesThroughOdbc) {
  INTEGRADOR_NEED_POSTGRES(server);
  testsupport::PostgresTestDatabase db(server);
  testsupport::TempDir dir;
  fs::create_directories(dir.path() + "in");
  const auto write = [&](const std::string& password, const std::string& odbcTemplate) {
    writeFile(dir.path() + "Parametros.ini",
              "[Params]\r\nImportaXMLAtivo=1\r\nBD=ORACLE\r\nPathRetornoERP=" + dir.path() + "in\r\n[Oracle]\r\nHost=" +
                  server.host + "\r\nPort=" + std::to_string(server.port) + "\r\nInstance=" + db.name() +
                  "\r\nUsuario=" + server.user + "\r\nSenha=" + password + "\r\nConexaoODBC=" + odbcTemplate + "\r\n");
  };
  write(server.password, testsupport::postgresOdbcTemplate());
  RunResult r = runBinary({"--dir", dir.path(), "--check"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(linesStartingWith(r.out, "OK    database Oracle: logged on to ").size(), 1u) << r.out;
  EXPECT_EQ(linesStartingWith(r.out, "OK    event tables: TOFF_EVENTO_NFCE, TOFF_EVENTO_SAT").size(), 1u) << r.out;
  for (const char* line : {"OK    PDV events table: TOFF_PDV_EVENTOS_WS can be read",
                           "OK    sale table of SAT cancellations: Toff_evento_sat can be read",
                           "OK    sale table of NFC-e cancellations: TOFF_EVENTO_NFCE can be read"})
    EXPECT_EQ(linesStartingWith(r.out, line).size(), 1u) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find(server.password), std::string::npos);

  write("Errada-123", testsupport::postgresOdbcTemplate());
  r = runBinary({"--dir", dir.path(), "--check"});
  EXPECT_EQ(r.code, 1);
  const auto fails = linesStartingWith(r.out, "FAIL");
  ASSERT_EQ(fails.size(), 1u) << r.out;
  EXPECT_EQ(fails[0].rfind("FAIL  database Oracle: logon to ", 0), 0u) << fails[0];
  EXPECT_EQ(r.out.find("Errada-123"), std::string::npos);

  std::string literal = testsupport::postgresOdbcTemplate();
  literal.replace(literal.find("{password}"), 10, server.password);
  write("ignorada", literal);
  r = runBinary({"--dir", dir.path(), "--check"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find(server.password), std::string::npos) << r.out;
}

// The tables the import only reads, each named as its statement names it under OraclePrefixo,
// and a WARN for each it cannot use: with OraclePrefixo 2 on Oracle the rows go to TOFF_ tables
// while the cancellations look their sale up in TFIS_ ones.
TEST(OperatorCheckOracle, ReadTablesNamedAndWarnedUnderOraclePrefixo) {
  INTEGRADOR_NEED_POSTGRES(server);
  testsupport::PostgresTestDatabase db(server);
  testsupport::TempDir dir;
  fs::create_directories(dir.path() + "in");
  const auto write = [&](int prefixo) {
    writeFile(dir.path() + "Parametros.ini",
              "[Params]\r\nImportaXMLAtivo=1\r\nBD=ORACLE\r\nPathRetornoERP=" + dir.path() + "in\r\n[Oracle]\r\nHost=" +
                  server.host + "\r\nPort=" + std::to_string(server.port) + "\r\nInstance=" + db.name() +
                  "\r\nUsuario=" + server.user + "\r\nSenha=" + server.password + "\r\nOraclePrefixo=" +
                  std::to_string(prefixo) + "\r\nConexaoODBC=" + testsupport::postgresOdbcTemplate() + "\r\n");
  };
  write(2);
  RunResult r = runBinary({"--dir", dir.path(), "--check"});
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* line :
       {"OK    event tables: TOFF_EVENTO_NFCE, TOFF_EVENTO_SAT can be read",
        "OK    PDV events table: TFIS_PDV_EVENTOS can be read",
        "WARN  sale table of SAT cancellations: cancellations look their sale up in TFIS_evento_sat, while the import "
        "stores sales in TOFF_EVENTO_SAT (OraclePrefixo 2): a sale this import stored is not found there",
        "WARN  sale table of NFC-e cancellations: cancellations look their sale up in TFIS_EVENTO_NFCE, while the "
        "import stores sales in TOFF_EVENTO_NFCE (OraclePrefixo 2): a sale this import stored is not found there"})
    EXPECT_EQ(linesStartingWith(r.out, line).size(), 1u) << line << "\n" << r.out;

  // A store with TOFF_ tables only: each table the import reads and cannot is its own WARN.
  testsupport::runPsql(server, db.name(), "DROP TABLE TFIS_EVENTO_NFCE; DROP TABLE TFIS_PDV_EVENTOS");
  r = runBinary({"--dir", dir.path(), "--check"});
  EXPECT_EQ(r.code, 0) << r.out;
  for (const char* line : {"WARN  PDV events table: TFIS_PDV_EVENTOS cannot be read: ",
                           "WARN  sale table of NFC-e cancellations: TFIS_EVENTO_NFCE cannot be read: "})
    EXPECT_EQ(linesStartingWith(r.out, line).size(), 1u) << line << "\n" << r.out;
}

// A listener that accepts and never answers, through a driver that ignores the login time-out:
// the check still ends, with the logon's FAIL line.
TEST(OperatorCheckOracle, SilentListenerIsOneFailLine) {
  testsupport::TempDir dir;
  fs::create_directories(dir.path() + "in");
  const testsupport::SilentListener listener;
  const std::string port = std::to_string(listener.port());
  writeFile(dir.path() + "Parametros.ini",
            "[Params]\r\nImportaXMLAtivo=1\r\nBD=ORACLE\r\nPathRetornoERP=" + dir.path() +
                "in\r\n[Oracle]\r\nHost=127.0.0.1\r\nPort=" + port +
                "\r\nInstance=nothing\r\nUsuario=u\r\nSenha=p\r\nConexaoODBC=" + testsupport::postgresOdbcTemplate() +
                "\r\n");
  const RunResult r = runBinary({"--dir", dir.path(), "--check"});
  EXPECT_EQ(r.code, 1) << r.out;
  const auto fails = linesStartingWith(r.out, "FAIL");
  ASSERT_EQ(fails.size(), 1u) << r.out;
  EXPECT_EQ(fails[0], "FAIL  database Oracle: logon to 127.0.0.1:" + port +
                          ":nothing as user u failed: No answer from the database within 10 s of the logon: logon "
                          "abandoned");
}

}  // namespace
