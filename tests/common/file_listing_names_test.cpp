// A folder listed by its long names on every system: on Windows a system wildcard also matches the
// short 8.3 name of a file ("ABCDEF~1.XML" for "abcdefgh.xml-old"), which would import a file
// the pattern does not name. Built for Windows too (run under Wine).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/file_listing.h"
#include "support/test_support.h"

namespace {

TEST(FileListingNames, OnlyTheLongNamesMatch) {
  testsupport::TempDir dir;
  for (const char* name : {"35190512_env.xml", "abcdefgh.xml-old", "abcdefghijk_env.xmlx", "Nota_Fiscal_ção.XML",
                           "semmarcador.xml", ".hidden_env.xml"})
    testsupport::writeFile(dir.path() + name, "<a/>");
  std::set<std::string> listed;
  integrador::FileListing listing(dir.path() + "*_*.xml");
  for (std::string name; listing.next(name);) listed.insert(name);
  EXPECT_EQ(listed, (std::set<std::string>{"35190512_env.xml", "Nota_Fiscal_ção.XML", ".hidden_env.xml"}));
  EXPECT_EQ(integrador::countFiles(dir.path() + "*.xml"), 4);
}

}  // namespace
