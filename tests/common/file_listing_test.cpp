#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_listing.h"
#include "support/test_support.h"

#include <algorithm>

using integrador::FileListing;

namespace {

std::vector<std::string> sortedListing(const std::string& pattern) {
  std::vector<std::string> names;
  FileListing listing(pattern);
  for (std::string name; listing.next(name);) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace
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

TEST(FileListing, ListsRegularFilesOnly) {
  testsupport::TempDir dir;
  for (const char* name : {"b_2.xml", "a_1.xml", ".h_idden.xml", "semtraco.xml", "c_3.txt"})
    testsupport::writeFile(dir.path() + name, "x");
  ::mkdir((dir.path() + "d_dir.xml").c_str(), 0755);
  ::symlink((dir.path() + "a_1.xml").c_str(), (dir.path() + "l_link.xml").c_str());
  ::symlink((dir.path() + "nowhere").c_str(), (dir.path() + "z_dangling.xml").c_str());
  EXPECT_EQ(sortedListing(dir.path() + "*_*.xml"),
            (std::vector<std::string>{".h_idden.xml", "a_1.xml", "b_2.xml", "l_link.xml"}));
  EXPECT_TRUE(sortedListing(dir.path() + "missing/*_*.xml").empty());
}

// The import deletes each file as it goes and creates archive folders beside them.
TEST(FileListing, DeletingReturnedNamesDuringTheWalkLosesNoOther) {
  testsupport::TempDir dir;
  for (int i = 0; i < 500; ++i) testsupport::writeFile(dir.path() + "f_" + std::to_string(i) + ".xml", "x");
  FileListing listing(dir.path() + "*_*.xml");
  int seen = 0;
  for (std::string name; listing.next(name); ++seen) {
    ::unlink((dir.path() + name).c_str());
    ::mkdir((dir.path() + "d_" + std::to_string(seen) + ".xml").c_str(), 0755);
  }
  EXPECT_EQ(seen, 500);
}
