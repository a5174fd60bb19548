#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_listing.h"
#include "support/test_support.h"

using integrador::listFilesMatching;
using integrador::wildcardMatch;

TEST(FileListing, WildcardsMatchLikeTheWindowsSearch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*_*.xml", "a_b.xml", true},      {"*_*.xml", "_.xml", true},       {"*_*.xml", "A_B.XML", true},
      {"*_*.xml", "ab.xml", false},      {"*_*.xml", "a_b.xml.bak", false}, {"*_*.xml", "a.xml_", false},
      {"*_*.xml", "x.xml_y.xml", true},  {"a?c", "abc", true},             {"a?c", "ac", false},
      {"in*_*.xml", "in_1.xml", true},   {"*", "", true},                  {"**a", "bba", true},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileListing, ListsSortedRegularFilesOnly) {
  testsupport::TempDir dir;
  for (const char* name : {"b_2.xml", "a_1.xml", ".h_idden.xml", "semtraco.xml", "c_3.txt"})
    testsupport::writeFile(dir.path() + name, "x");
  ::mkdir((dir.path() + "d_dir.xml").c_str(), 0755);
  ::symlink((dir.path() + "a_1.xml").c_str(), (dir.path() + "l_link.xml").c_str());
  ::symlink((dir.path() + "nowhere").c_str(), (dir.path() + "z_dangling.xml").c_str());
  EXPECT_EQ(listFilesMatching(dir.path() + "*_*.xml"),
            (std::vector<std::string>{".h_idden.xml", "a_1.xml", "b_2.xml", "l_link.xml"}));
  EXPECT_TRUE(listFilesMatching(dir.path() + "missing/*_*.xml").empty());
}
