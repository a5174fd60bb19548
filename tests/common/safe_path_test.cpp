#include <gtest/gtest.h>

#include "common/safe_path.h"

using integrador::isPlainFileName;
using integrador::relativePathBelow;

TEST(RelativePathBelow, KeepsNamesBelowTheFolder) {
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"nota_env.xml", "nota_env.xml"},
      {"sub\\nota.xml", "sub/nota.xml"},
      {"sub/nota.xml", "sub/nota.xml"},
      {"a..b.xml", "a..b.xml"},
      {"..nota.xml", "..nota.xml"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto p = relativePathBelow(c.name);
    ASSERT_TRUE(p.has_value()) << c.name;
    EXPECT_EQ(*p, c.path);
  }
}

TEST(RelativePathBelow, RefusesNamesThatLeaveIt) {
  for (std::string name : {"../x.xml", "..\\x.xml", "sub\\..\\..\\x.xml", "sub/../../x.xml", "/etc/x.xml",
                           "\\x.xml", "\\\\server\\share\\x.xml", "C:\\x.xml", "c:x.xml", "..", "sub/.."})
    EXPECT_FALSE(relativePathBelow(name).has_value()) << name;
  EXPECT_FALSE(relativePathBelow(std::string("a\0b", 3)).has_value());
}

TEST(IsPlainFileName, OneFileInTheFolder) {
  EXPECT_TRUE(isPlainFileName("35240512345678000190650010000001231000001234"));
  EXPECT_TRUE(isPlainFileName("a..b"));
  EXPECT_TRUE(isPlainFileName(""));
  for (std::string name : {"..", "../x", "a/b", "a\\b", "/x", "\\x", "C:x.xml", "c:"})
    EXPECT_FALSE(isPlainFileName(name)) << name;
  EXPECT_TRUE(isPlainFileName("1:x.xml"));
  EXPECT_FALSE(isPlainFileName(std::string("a\0b", 3)));
}
