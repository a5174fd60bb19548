// /INSTALL on Linux: the folders the configuration names, the confined systemd unit written with
// them and the account it runs as, and how systemd itself judges that unit (systemd-analyze verify
// and security, when installed).
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/app_path.h"
#include "run_binary.h"
#include "platform/posix/systemd_unit.h"
#include "service/configured_folders.h"
#include "support/test_support.h"

using namespace integrador;
using integrador::platform::unitWritablePaths;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

struct CommandResult {
  int code = -1;
  std::string output;  // standard output and error together
};

CommandResult runShell(const std::string& command) {
  CommandResult r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.output.append(buf, n);
  const int status = ::pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The score of the last line of `systemd-analyze security`:
// "→ Overall exposure level for NAME.service: 1.4 OK 🙂"; negative when there is none.
double exposureScore(const std::string& output) {
  const size_t at = output.rfind("Overall exposure level for ");
  if (at == std::string::npos) return -1;
  const size_t colon = output.find(": ", at);
  if (colon == std::string::npos) return -1;
  return std::strtod(output.c_str() + colon + 2, nullptr);
}

}  // namespace

// The folders come from the configuration as the service reads it: PathRetornoERP, the lines of
// Folders.txt, the embedded database's folder, the metrics file's folder; nothing relative,
// nothing twice.
TEST(ServiceInstall, ConfiguredFolders) {
  struct Case {
    const char* ini;      // nullptr: no Parametros.ini
    const char* folders;  // nullptr: no Folders.txt
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, nullptr, {}},  // the default PathRetornoERP is a Windows path
      {"[Params]\nPathRetornoERP=/srv/in/\n", "/srv/a\r\n\r\nrel/b\r\n/srv/in\r\n/srv/Loja 2/\r\n",
       {"/srv/in", "/srv/a", "/srv/Loja 2"}},
      {"[Params]\nPathRetornoERP=/srv/in\n[Firebird]\nEmbarcado=1\nBanco=/var/db/loja/dbsrv.gdb\n", nullptr,
       {"/srv/in", "/var/db/loja"}},
      {"[Params]\nPathRetornoERP=/srv/in\nBD=ORACLE\n[Firebird]\nEmbarcado=1\nBanco=/var/db/dbsrv.gdb\n", nullptr,
       {"/srv/in"}},
      {"[Params]\nPathRetornoERP=/srv/in\n[Firebird]\nEmbarcado=0\nBanco=/var/db/dbsrv.gdb\n", nullptr, {"/srv/in"}},
      {"[Params]\nPathRetornoERP=/srv/in\nArquivoMetricas=/var/lib/prometheus/node-exporter/integrador.prom\n", nullptr,
       {"/srv/in", "/var/lib/prometheus/node-exporter"}},
      {"[Params]\nPathRetornoERP=/srv/in\nArquivoMetricas=integrador.prom\n", nullptr, {"/srv/in"}},
  };
  for (const auto& c : cases) {
    testsupport::ServiceDir dir;
    if (c.ini) writeFile(dir.path() + "Parametros.ini", c.ini);
    if (c.folders) writeFile(dir.path() + "Folders.txt", c.folders);
    EXPECT_EQ(configuredFolders(), c.expected) << (c.ini ? c.ini : "(no Parametros.ini)");
  }
}

// /INSTALL names the service folder and every configured folder in ReadWritePaths, makes the
// metrics file's folder (the service's own, as the service folder is), runs the service as the
// owner of its folder when that is not root, and writes a unit that systemd accepts and rates at
// most 4.0 ("OK").
TEST(Executable, InstallWritesAConfinedUnit) {
  testsupport::TempDir service;
  testsupport::TempDir units;
  const std::string in = service.path() + "Loja 01/entrada";
  fs::create_directories(in);
  fs::create_directories(service.path() + "db");
  writeFile(service.path() + "Parametros.ini", "[Params]\nSrvID=_pkg\nPathRetornoERP=" + in +
                                                   "/\nArquivoMetricas=" + service.path() +
                                                   "metricas/node/integrador.prom\n[Firebird]\nEmbarcado=1\n"
                                                   "TimeoutComando=900\nBanco=" +
                                                   service.path() + "db/dbsrv.gdb\n");
  writeFile(service.path() + "Folders.txt", service.path() + "pdv 100%\n\n" + in + "\n");
  const std::string unitDir = "INTEGRADOR_UNIT_DIR=" + units.path();
  const std::string unitPath = units.path() + "srvIntegradorNDD_pkg.service";
  const std::string dir = service.path().substr(0, service.path().size() - 1);

  // Done (0), or done with warnings (3) when the folder lies in /tmp, which the unit hides.
  const int done = dir.rfind("/tmp/", 0) == 0 ? 3 : 0;
  auto install = runBinary({"--dir", service.path(), "/INSTALL"}, {unitDir});
  ASSERT_EQ(install.code, done) << install.err;
  std::string unit = readFile(unitPath);
  EXPECT_EQ(testsupport::linesStartingWith(unit, "ReadWritePaths="),
            (std::vector<std::string>{"ReadWritePaths=\"" + dir + "\"", "ReadWritePaths=\"-" + in + "\"",
                                      "ReadWritePaths=\"-" + dir + "/pdv 100%%\"",
                                      "ReadWritePaths=\"-" + dir + "/db\"",
                                      "ReadWritePaths=\"-" + dir + "/metricas/node\""}))
      << unit;
  EXPECT_EQ(unitWritablePaths(unit),
            (std::vector<std::string>{dir, in, dir + "/pdv 100%", dir + "/db", dir + "/metricas/node"}));
  EXPECT_TRUE(fs::is_directory(dir + "/metricas/node"));
  EXPECT_NE(install.out.find("  made the folder " + dir + "/metricas\n  made the folder " + dir + "/metricas/node\n"),
            std::string::npos)
      << install.out;
  EXPECT_EQ(testsupport::linesStartingWith(unit, "WatchdogSec="), std::vector<std::string>{"WatchdogSec=1860"})
      << "twice a statement's 900 s and the margin";
  // A service folder in /tmp (the usual temporary folder) is not seen by the service: the
  // installer is told.
  if (dir.rfind("/tmp/", 0) == 0) {
    EXPECT_NE(install.err.find("Warning: " + dir + " lies in /tmp"), std::string::npos) << install.err;
  }

  if (::geteuid() == 0) {
    // A folder owned by root runs the service as root; one owned by another account, as that one.
    EXPECT_TRUE(testsupport::linesStartingWith(unit, "User=").empty()) << unit;
    // (Not "nobody": systemd remarks that a service must not run as that one.)
    const passwd* owner = ::getpwnam("daemon");
    ASSERT_NE(owner, nullptr);
    const group* ownerGroup = ::getgrgid(owner->pw_gid);
    ASSERT_NE(ownerGroup, nullptr);
    ASSERT_EQ(::chown(service.path().c_str(), owner->pw_uid, 0), 0);
    fs::remove_all(dir + "/metricas");
    install = runBinary({"--dir", service.path(), "/INSTALL", "/SILENT"}, {unitDir});
    ASSERT_EQ(install.code, done) << install.err;
    struct stat made {};
    ASSERT_EQ(::stat((dir + "/metricas/node").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, owner->pw_uid) << "the metrics file's folder is not the service's account's";
    unit = readFile(unitPath);
    EXPECT_EQ(testsupport::linesStartingWith(unit, "User="), std::vector<std::string>{"User=daemon"}) << unit;
    EXPECT_EQ(testsupport::linesStartingWith(unit, "Group="), std::vector<std::string>{"Group=" + std::string(ownerGroup->gr_name)});
  }

  if (runShell("command -v systemd-analyze").code != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string quoted = testsupport::shellQuote(unitPath);
  const CommandResult verify = runShell("systemd-analyze verify " + quoted);
  EXPECT_EQ(verify.code, 0) << verify.output;
  EXPECT_EQ(verify.output, "") << "systemd has a remark on the unit:\n" << verify.output << unit;
  const CommandResult security = runShell("systemd-analyze security --offline=yes " + quoted);
  const double score = exposureScore(security.output);
  EXPECT_GE(score, 0.0) << security.output;
  EXPECT_LE(score, 4.0) << security.output;
}
