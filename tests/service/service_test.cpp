#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <regex>
#include <thread>
#include <unistd.h>

#include "common/daily_log.h"
#include "service/TsrvIntegradorNDD.h"
#include "service/command_line.h"
#include "run_binary.h"
#include "support/firebird_test_db.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// An integrator whose import step can ask for a stop in the middle of a cycle.
class SlowIntegrator : public TDM_INTEGRADOR {
 public:
  int cycles = 0;
  void doImportERP() override {
    ++cycles;
    if (cycles == 2) {
      TsrvIntegradorNDD::requestStop();  // as a SIGTERM arriving during the cycle
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      writeLogLine("fim do ciclo 2");
    }
  }
  static void writeLogLine(const std::string& m);
};

void SlowIntegrator::writeLogLine(const std::string& m) { integrador::writeLog(m); }

}  // namespace

TEST(ServiceObject, NamesFromSrvID) {
  struct Case {
    const char* ini;  // nullptr: no Parametros.ini
    const char* name;
    const char* display;
  } cases[] = {
      {nullptr, "srvIntegradorNDD", "Tirvel Sistemas - Integrador NDD "},
      {"[Params]\nSrvID=\n", "srvIntegradorNDD", "Tirvel Sistemas - Integrador NDD "},
      {"[params]\nsrvid=2\n", "srvIntegradorNDD2", "Tirvel Sistemas - Integrador NDD 2"},
      {"[Params]\nSrvID=_loja_07\n", "srvIntegradorNDD_loja_07", "Tirvel Sistemas - Integrador NDD _loja_07"},
  };
  for (const auto& c : cases) {
    testsupport::ServiceDir dir;
    if (c.ini) writeFile(dir.path() + "Parametros.ini", c.ini);
    TsrvIntegradorNDD service;
    EXPECT_EQ(service.Name(), c.name);
    EXPECT_EQ(service.DisplayName(), c.display);
  }
}

TEST(ServiceObject, InvalidSrvIDIsRefused) {
  // The INI file is ANSI text: "\xE7" is the c-cedilla of the last case.
  const std::pair<const char*, const char*> cases[] = {{"a b", "a b"}, {"a-b", "a-b"}, {"loja.1", "loja.1"},
                                                       {"\xE7", "ç"}};
  for (const auto& [written, id] : cases) {
    testsupport::ServiceDir dir;
    writeFile(dir.path() + "Parametros.ini", std::string("[Params]\nSrvID=") + written + "\n");
    try {
      TsrvIntegradorNDD service;
      ADD_FAILURE() << id << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "''srvIntegradorNDD" + std::string(id) + "'' is not a valid component name: SrvID in " +
                                           dir.path() + "Parametros.ini may hold only the letters A-Z and a-z, the "
                                           "digits 0-9 and _ (no blank, hyphen, dot or accented letter)");
    }
  }
}

TEST(ServiceObject, StopRequestDuringACycleWaitsForItsEnd) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Parametros.ini", "[Params]\nIntervalo=1\n[TIRdfe]\nListaCNPJ=1\n");
  TsrvIntegradorNDD::clearStopRequest();
  TsrvIntegradorNDD service({std::chrono::milliseconds(0), std::chrono::milliseconds(20)},
                            [] { return std::make_unique<SlowIntegrator>(); });
  bool started = false;
  service.ServiceStart(started);
  ASSERT_TRUE(started);
  auto* integrator = static_cast<SlowIntegrator*>(service.FIntegrador.get());
  EXPECT_EQ(integrator->cycles, 1) << "the first cycle runs before the service reports running";
  integrator->TimerSystem.setInterval(10);  // make the next cycle due at once

  service.ServiceExecute();  // returns once the stop request has been served
  TsrvIntegradorNDD::clearStopRequest();
  EXPECT_EQ(service.FIntegrador, nullptr);
  const auto log = dir.logMessages();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "fim do ciclo 2");
  EXPECT_EQ(log.back(), "#Sistema finalizado");
  EXPECT_NE(std::find(log.begin(), log.end(), "#Sistema iniciado"), log.end());
}

TEST(CommandLine, Parsing) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    bool silent;
  } cases[] = {
      {{}, Mode::Service, false},
      {{"/INSTALL"}, Mode::Install, false},
      {{"-install", "/silent"}, Mode::Install, true},
      {{"/UnInstall", "-SILENT"}, Mode::Uninstall, true},
      {{"--once", "--dir", "/x"}, Mode::Once, false},
      {{"--dir", "/x", "--check"}, Mode::Check, false},
      {{"--check", "--once"}, Mode::Invalid, false},
      {{"--help"}, Mode::Help, false},
      {{"--version"}, Mode::Version, false},
      {{"/INSTALL", "/UNINSTALL"}, Mode::Invalid, false},
      {{"--dir", "/x", "/PROTECT"}, Mode::Protect, false},
      {{"/PROTECT", "/SILENT"}, Mode::Invalid, true},
      {{"/PROTECT", "/INSTALL"}, Mode::Invalid, false},
      {{"/SILENT"}, Mode::Invalid, true},
      {{"--dir"}, Mode::Invalid, false},
      {{"/bogus"}, Mode::Invalid, false},
      {{"install"}, Mode::Invalid, false},
  };
  for (const auto& c : cases) {
    const CommandLine cl = parseCommandLine(c.args);
    EXPECT_EQ(cl.mode, c.mode) << ::testing::PrintToString(c.args);
    if (c.mode != Mode::Invalid) {
      EXPECT_EQ(cl.silent, c.silent) << ::testing::PrintToString(c.args);
    }
  }
}

TEST(Executable, HelpVersionAndWrongSwitch) {
  auto help = runBinary({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: srvIntegradorNDD"), std::string::npos);
  auto version = runBinary({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("srvIntegradorNDD ", 0), 0u);
  auto wrong = runBinary({"/FOO"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(wrong.err.find("Usage:"), std::string::npos);
}

TEST(Executable, InstallAndUninstallTheUnit) {
  testsupport::TempDir service;
  testsupport::TempDir units;
  writeFile(service.path() + "Parametros.ini", "[Params]\nSrvID=2\n");
  const std::string unitDir = "INTEGRADOR_UNIT_DIR=" + units.path();
  const std::string unitPath = units.path() + "srvIntegradorNDD2.service";

  // Done with warnings (3) in /tmp, which the unit hides from the service: the warning says so.
  auto install = runBinary({"--dir", service.path(), "-Install"}, {unitDir});
  EXPECT_EQ(install.code, service.path().rfind("/tmp/", 0) == 0 ? 3 : 0) << install.err;
  EXPECT_NE(install.out.find("installed"), std::string::npos);
  const std::string unit = readFile(unitPath);
  EXPECT_NE(unit.find("Description=Tirvel Sistemas - Integrador NDD 2\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
  // The embedded engine's lock files in a folder of the instance's own, not in /tmp/firebird.
  EXPECT_NE(unit.find("RuntimeDirectory=srvIntegradorNDD2\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Environment=FIREBIRD_LOCK=%t/srvIntegradorNDD2\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=\"" + testsupport::binDir() + "/srvIntegradorNDD\" --dir \"" +
                      service.path() + "\"\n"),
            std::string::npos)
      << unit;

  auto uninstall = runBinary({"--dir", service.path(), "/UNINSTALL", "/SILENT"}, {unitDir});
  EXPECT_EQ(uninstall.code, 0) << uninstall.err;
  EXPECT_EQ(uninstall.out, "");
  EXPECT_FALSE(testsupport::exists(unitPath));

  // Uninstalling what is not installed fails with a message and a code of its own.
  auto again = runBinary({"--dir", service.path(), "/UNINSTALL"}, {unitDir});
  EXPECT_EQ(again.code, 4);
  EXPECT_NE(again.err.find("failed to uninstall"), std::string::npos);
}

// /PROTECT is the Windows installer's first step; it needs the folder, and changes nothing here.
TEST(Executable, ProtectNeedsTheFolderAndChangesNothingHere) {
  testsupport::TempDir folder;
  auto without = runBinary({"/PROTECT"});
  EXPECT_EQ(without.code, 2);
  EXPECT_NE(without.err.find("/PROTECT needs --dir"), std::string::npos) << without.err;
  auto with = runBinary({"--dir", folder.path(), "/PROTECT"});
  EXPECT_EQ(with.code, 0) << with.err;
  EXPECT_NE(with.out.find("nothing to do here"), std::string::npos) << with.out;
}

TEST(Executable, InvalidSrvIDRefusesInstallAndStart) {
  testsupport::TempDir service;
  testsupport::TempDir units;
  writeFile(service.path() + "Parametros.ini", "[Params]\nSrvID=loja 1\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"/INSTALL", "/SILENT"}, {}}) {
    std::vector<std::string> all = {"--dir", service.path()};
    all.insert(all.end(), args.begin(), args.end());
    auto r = runBinary(all, {"INTEGRADOR_UNIT_DIR=" + units.path()});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("''srvIntegradorNDDloja 1'' is not a valid component name"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(testsupport::exists(units.path() + "srvIntegradorNDDloja 1.service"));
}

// The operator's files may be links (a Parametros.ini kept elsewhere): the start reads it through
// the link and says nothing of it being unreadable.
TEST(Executable, ALinkedParametrosIniIsReadAtTheStart) {
  testsupport::TempDir service;
  testsupport::TempDir elsewhere;
  writeFile(elsewhere.path() + "Parametros.ini", "[Params]\nImportaXMLAtivo=0\nPathRetornoERP=" + service.path() +
                                                     "in\n[TIRdfe]\nListaCNPJ=1\n");
  std::filesystem::create_symlink(elsewhere.path() + "Parametros.ini", service.path() + "Parametros.ini");
  auto r = runBinary({"--dir", service.path(), "--once"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = readFile(service.path() + "Log/" + logFileName(localNow()));
  EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
  EXPECT_NE(log.find("Mensagem: Parametros:" + service.path() + "in/\r\n"), std::string::npos) << log;
}

TEST(Executable, OnceRunsOneCycleWithoutDelay) {
  testsupport::TempDir service;
  writeFile(service.path() + "Parametros.ini",
            "[Params]\nImportaXMLAtivo=0\nPathRetornoERP=" + service.path() + "in\n[TIRdfe]\nListaCNPJ=1\n");
  auto r = runBinary({"--dir", service.path(), "--once"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string log = readFile(service.path() + "Log/" + logFileName(localNow()));
  EXPECT_NE(log.find("Mensagem: Parametros:" + service.path() + "in/\r\n"), std::string::npos) << log;
}

// The foreground service as systemd runs it: start delay, first cycle, READY=1, SIGTERM, exit 0.
// Before READY=1, its status line says what each step does as it starts, then what the cycle did
// and when the next one is due.
TEST(Executable, ForegroundServiceNotifiesReadyAndStopsOnSigterm) {
  testsupport::TempDir service;
  const std::string in = service.path() + "in/";
  std::filesystem::create_directories(in);
  writeFile(service.path() + "Parametros.ini", "[Params]\nImportaXMLAtivo=1\nIntervalo=30\nPathRetornoERP=" + in +
                                                   "\nBD=FIREBIRD\n[Firebird]\nBanco=" + service.path() +
                                                   "dbsrv.gdb\nEmbarcado=1\n[TIRdfe]\nListaCNPJ=1\n");
  testsupport::createEmbeddedDatabase(service.path() + "dbsrv.gdb");
  writeFile(in + "nota_env.xml",
            readFile(testsupport::sourceDir() + "/examples/integration/nfce400-autorizada_env.xml"));
  const ServiceRun run = runServiceUntilReady(service.path());
  EXPECT_TRUE(run.ready) << "no READY=1 from the service";
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> statuses;
  for (const std::string& n : run.notifications)
    if (n.starts_with("STATUS=")) statuses.push_back(n.substr(7));
  ASSERT_EQ(statuses.size(), 4u) << "one line as each of the three steps starts, one after the cycle";
  EXPECT_TRUE(statuses[0].starts_with("Ciclo iniciado em ")) << statuses[0];
  EXPECT_TRUE(statuses[0].ends_with(": download eForms...")) << statuses[0];
  EXPECT_TRUE(statuses[2].ends_with(": importação...")) << statuses[2];
  EXPECT_TRUE(statuses[3].starts_with("Último ciclo: ")) << statuses[3];
  EXPECT_NE(statuses[3].find(" Resumo importação: " + in + ": 1 importado(s), 1 arquivado(s), 0 aguardando, "
                                                          "0 movido(s) para ERRO, 0 movido(s) para OLD (0 erro(s))."),
            std::string::npos)
      << statuses[3];
  EXPECT_NE(statuses[3].find(" Próximo ciclo: "), std::string::npos) << statuses[3];
  // Log: who writes it first, the cycle's lines, then "#Sistema iniciado", and "#Sistema finalizado" last.
  const std::string log = readFile(service.path() + "Log/" + logFileName(localNow()));
  const size_t first = log.find("Mensagem: ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_TRUE(std::regex_match(log.substr(first, log.find('\r', first) - first),
                               std::regex("Mensagem: srvIntegradorNDD [0-9]+\\.[0-9]+\\.[0-9]+ starts \\(service "
                                          "srvIntegradorNDD, folder .*\\)")))
      << log;
  EXPECT_NE(log.find(" starts (service srvIntegradorNDD, folder " + service.path() + ")"), std::string::npos) << log;
  const size_t params = log.find("Mensagem: Parametros:");
  const size_t iniciado = log.find("Mensagem: #Sistema iniciado");
  const size_t finalizado = log.find("Mensagem: #Sistema finalizado");
  ASSERT_NE(params, std::string::npos) << log;
  ASSERT_NE(iniciado, std::string::npos) << log;
  ASSERT_NE(finalizado, std::string::npos) << log;
  EXPECT_LT(params, iniciado);
  EXPECT_LT(iniciado, finalizado);
}
