// The confined systemd unit's text: which folders it lets the service write (read back as
// systemd reads them, paths with blanks, quotes and "%" included) and which home folders it hides.
#include "platform/posix/systemd_unit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace integrador::platform {
namespace {

namespace fs = std::filesystem;

// Each path as the unit writes it, and read back as systemd reads the line.
TEST(SystemdUnit, WritablePathsAreQuotedForSystemd) {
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
TEST(SystemdUnit, ReadsWritablePathsOfAnyUnit) {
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

// Home folders are hidden unless the service's own paths lie there; then they are read-only, so
// the ReadWritePaths below them still apply.
TEST(SystemdUnit, HomeFoldersHiddenUnlessTheServiceLivesThere) {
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

}  // namespace
}  // namespace integrador::platform
