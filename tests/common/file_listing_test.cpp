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
  ASSERT_EQ(::symlink((dir.path() + "a_1.xml").c_str(), (dir.path() + "l_link.xml").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "nowhere").c_str(), (dir.path() + "z_dangling.xml").c_str()), 0);
  ::mkfifo((dir.path() + "f_fifo.xml").c_str(), 0644);
  // A link is no regular file, even when it points at one.
  EXPECT_EQ(sortedListing(dir.path() + "*_*.xml"), (std::vector<std::string>{".h_idden.xml", "a_1.xml", "b_2.xml"}));
  EXPECT_TRUE(sortedListing(dir.path() + "missing/*_*.xml").empty());

  // Asked for, every matching entry comes with whether it is a regular file.
  std::vector<std::string> others;
  integrador::FileListing all(dir.path() + "*_*.xml");
  bool regular = false;
  for (std::string name; all.next(name, &regular);)
    if (!regular) others.push_back(name);
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (std::vector<std::string>{"d_dir.xml", "f_fifo.xml", "l_link.xml", "z_dangling.xml"}));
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
