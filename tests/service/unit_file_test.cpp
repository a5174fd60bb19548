// The confined systemd unit: which folders it lets the service write (read back as systemd reads
// them, paths with blanks, quotes and "%" included), the account it runs as, and how systemd itself
// judges the unit that /INSTALL writes (systemd-analyze verify and security, when installed).
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/app_path.h"
#include "run_binary.h"
#include "service/unit_file.h"
#include "support/test_support.h"

using namespace integrador;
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

// Each path as the unit writes it, and read back as systemd reads the line.
TEST(UnitFile, WritablePathsAreQuotedForSystemd) {
  struct Case {
    const char* path;
    const char* written;  // the ReadWritePaths= value of a folder that may be missing
  } cases[] = {
      {"/srv/nfce/", "\"-/srv/nfce\""},
      {"/srv/lojas/Loja 01", "\"-/srv/lojas/Loja 01\""},
      {"/srv/100%", "\"-/srv/100%%\""},
      {"/srv/a\"b\\c", "\"-/srv/a\\\"b\\\\c\""},
      {"/srv/Integração//x/./y", "\"-/srv/Integração/x/y\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteUnitPath(c.path, true), c.written) << c.path;
    UnitSettings unit{"srvIntegradorNDD", "d", "/usr/bin/srvIntegradorNDD", "/opt/integrador/", {c.path}, "", ""};
    const std::string text = buildUnitText(unit);
    EXPECT_NE(text.find("ReadWritePaths=" + std::string(c.written) + "\n"), std::string::npos) << text;
    const std::string expected = fs::path(c.path).lexically_normal().string();
    EXPECT_EQ(unitWritablePaths(text),
              (std::vector<std::string>{"/opt/integrador", expected.substr(0, expected.find_last_not_of('/') + 1)}))
        << c.path;
  }
  // The service folder is named once, also when the configuration names it again.
  const UnitSettings unit{"srvIntegradorNDD", "d", "/usr/bin/srvIntegradorNDD", "/opt/integrador/",
                          {"/opt/integrador", "/opt/integrador/in"}, "", ""};
  EXPECT_EQ(unitWritablePaths(buildUnitText(unit)), (std::vector<std::string>{"/opt/integrador", "/opt/integrador/in"}));
}

// Units written by hand: several paths on a line, both quotes, the prefixes, a reset.
TEST(UnitFile, ReadsWritablePathsOfAnyUnit) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {"[Service]\nReadWritePaths=/a \"/b c\" -/d\n", {"/a", "/b c", "/d"}},
      {"ReadWritePaths='/q r/' +/s\r\n  ReadWritePaths=\"-/x/100%%\"\n", {"/q r", "/s", "/x/100%"}},
      {"ReadWritePaths=/a\nReadWritePaths=\nReadWritePaths=/b\n", {"/b"}},
      {"ReadOnlyPaths=/a\n#ReadWritePaths=/b\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(unitWritablePaths(c.text), c.paths) << c.text;

  const std::vector<std::string> writable = {"/srv/nfce", "/opt/integrador"};
  EXPECT_TRUE(folderIsWritable("/srv/nfce/", writable));
  EXPECT_TRUE(folderIsWritable("/srv/nfce/loja1/", writable));
  EXPECT_FALSE(folderIsWritable("/srv/nfce2", writable));
  EXPECT_FALSE(folderIsWritable("/srv", writable));
}

// The folders come from the configuration as the service reads it: PathRetornoERP, the lines of
// Folders.txt, the embedded database's folder, the metrics file's folder; nothing relative,
// nothing twice.
TEST(UnitFile, ConfiguredFolders) {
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

// Home folders are hidden unless the service's own paths lie there; then they are read-only, so
// the ReadWritePaths below them still apply.
TEST(UnitFile, HomeFoldersHiddenUnlessTheServiceLivesThere) {
  struct Case {
    const char* executable;
    const char* dir;
    const char* folder;
    const char* protectHome;
  } cases[] = {
      {"/usr/bin/srvIntegradorNDD", "/opt/integrador", "/srv/nfce", "ProtectHome=yes\n"},
      {"/root/integrador/build/bin/srvIntegradorNDD", "/opt/integrador", "/srv/nfce", "ProtectHome=read-only\n"},
      {"/usr/bin/srvIntegradorNDD", "/home/loja/integrador", "/srv/nfce", "ProtectHome=read-only\n"},
      {"/usr/bin/srvIntegradorNDD", "/opt/integrador", "/home/ndd/integration", "ProtectHome=read-only\n"},
      {"/usr/bin/srvIntegradorNDD", "/opt/integrador", "/homes/nfce", "ProtectHome=yes\n"},
  };
  for (const auto& c : cases) {
    const UnitSettings unit{"srvIntegradorNDD", "d", c.executable, c.dir, {c.folder}, "", ""};
    EXPECT_NE(buildUnitText(unit).find(c.protectHome), std::string::npos) << c.executable << " " << c.dir << " "
                                                                          << c.folder;
  }
}

// /INSTALL names the service folder and every configured folder in ReadWritePaths, runs the
// service as the owner of its folder when that is not root, and writes a unit that systemd
// accepts and rates at most 4.0 ("OK").
TEST(Executable, InstallWritesAConfinedUnit) {
  testsupport::TempDir service;
  testsupport::TempDir units;
  const std::string in = service.path() + "Loja 01/entrada";
  fs::create_directories(in);
  fs::create_directories(service.path() + "db");
  writeFile(service.path() + "Parametros.ini", "[Params]\nSrvID=_pkg\nPathRetornoERP=" + in +
                                                   "/\n[Firebird]\nEmbarcado=1\nTimeoutComando=900\nBanco=" +
                                                   service.path() + "db/dbsrv.gdb\n");
  writeFile(service.path() + "Folders.txt", service.path() + "pdv 100%\n\n" + in + "\n");
  const std::string unitDir = "INTEGRADOR_UNIT_DIR=" + units.path();
  const std::string unitPath = units.path() + "srvIntegradorNDD_pkg.service";
  const std::string dir = service.path().substr(0, service.path().size() - 1);

  auto install = runBinary({"--dir", service.path(), "/INSTALL"}, {unitDir});
  ASSERT_EQ(install.code, 0) << install.err;
  std::string unit = readFile(unitPath);
  EXPECT_EQ(testsupport::linesStartingWith(unit, "ReadWritePaths="),
            (std::vector<std::string>{"ReadWritePaths=\"" + dir + "\"", "ReadWritePaths=\"-" + in + "\"",
                                      "ReadWritePaths=\"-" + dir + "/pdv 100%%\"",
                                      "ReadWritePaths=\"-" + dir + "/db\""}))
      << unit;
  EXPECT_EQ(unitWritablePaths(unit), (std::vector<std::string>{dir, in, dir + "/pdv 100%", dir + "/db"}));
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
    install = runBinary({"--dir", service.path(), "/INSTALL", "/SILENT"}, {unitDir});
    ASSERT_EQ(install.code, 0) << install.err;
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
