#include <gtest/gtest.h>

#include "dfe/dfe_files.h"

using namespace integrador;

TEST(DfeFileSuffix, ByOperacao) {
  struct Case {
    const char* operacao;
    std::optional<std::string> suffix;
  };
  const Case cases[] = {
      {"0", "_env.xml"}, {"1", "_evt.xml"}, {"2", "_inut.xml"}, {"3", std::nullopt}, {"4", "_env.xml"},
      {"5", std::nullopt}, {"6", "_evt.xml"}, {"7", "_evt.xml"}, {"8", std::nullopt},
      // Outside the codes: a name the import lists and archives.
      {"9", "_dfe.xml"}, {"", "_dfe.xml"}, {"00", "_dfe.xml"}, {" 0", "_dfe.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(dfeFileSuffix(c.operacao, "7", "12", ""), c.suffix) << c.operacao;
}

TEST(DfeFileSuffix, VoidingWithSerialCarriesPaddedUnitTillAndSerial) {
  EXPECT_EQ(dfeFileSuffix("2", "7", "12", "S"), "_00070012S_inut.xml");
  EXPECT_EQ(dfeFileSuffix("2", "12345", "-3", "S"), "_12345-0003S_inut.xml");
  // The voiding reader takes unit, till and serial from positions 45-48, 49-52 and 53-72 (from 1)
  // of a name whose index has 43 characters and whose serial has 20.
  const std::string index(43, '9');
  const std::string serial = "SERIAL0123456789ABCD";
  const std::string name = index + *dfeFileSuffix("2", "7", "12", serial);
  EXPECT_EQ(name.substr(44, 4), "0007");
  EXPECT_EQ(name.substr(48, 4), "0012");
  EXPECT_EQ(name.substr(52, 20), serial);
  // No serial: no conversion, so a bad unit does not matter.
  EXPECT_EQ(dfeFileSuffix("2", "x", "", ""), "_inut.xml");
  try {
    dfeFileSuffix("2", "x7", "12", "S");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "'x7' is not a valid integer value");
  }
  EXPECT_THROW(dfeFileSuffix("2", "7", "", "S"), std::runtime_error);
}

TEST(SplitCNPJList, CommasAndLineBreaksWithoutTrimming) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitCNPJList(""), V{});
  EXPECT_EQ(splitCNPJList(",,"), V{});
  EXPECT_EQ(splitCNPJList("111"), V{"111"});
  EXPECT_EQ(splitCNPJList("111,,222,"), (V{"111", "222"}));
  EXPECT_EQ(splitCNPJList("111\r\n222\n333"), (V{"111", "222", "333"}));
  EXPECT_EQ(splitCNPJList(" 111 , 222"), (V{" 111 ", " 222"}));
}
