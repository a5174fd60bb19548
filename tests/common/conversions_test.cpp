#include <gtest/gtest.h>

#include "common/conversions.h"

using namespace integrador;

TEST(Conversions, IntegersAreASignAndDecimalDigitsIn32Bits) {
  EXPECT_EQ(strToInt("0012"), 12);
  EXPECT_EQ(strToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(strToInt("+2147483647"), INT32_MAX);
  for (const char* bad : {"", "-", "12a", " 1", "1 ", "0x1F", "$1F", "2147483648", "-2147483649", "99999999999999999999"}) {
    EXPECT_THROW(strToInt(bad), EConvertError) << bad;
  }
  try {
    strToInt("x1");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
}

TEST(Conversions, DatesFollowTheBrazilianShortFormat) {
  EXPECT_EQ(strToDate("14/05/2019"), makeDate(2019, 5, 14));
  EXPECT_EQ(strToDate("1/2/2024"), makeDate(2024, 2, 1));
  EXPECT_EQ(strToDate(" 29/02/2024 "), makeDate(2024, 2, 29));
  EXPECT_EQ(strToDate("01/01/0001"), makeDate(1, 1, 1));
  for (const char* bad : {"", "31/02/2019", "29/02/2023", "14-05-2019", "2019/05/14", "14/05", "14/05/2019x", "/51/2019", "00/01/2020",
                          "14/05/0000"}) {
    EXPECT_THROW(strToDate(bad), EConvertError) << bad;
  }
  try {
    strToDate("31/02/2019");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31/02/2019' is not a valid date");
  }
  EXPECT_EQ(strToDateTime("31/12/2019 23:30:00"), makeDateTime(2019, 12, 31, 23, 30, 0));
  EXPECT_EQ(strToDateTime("31/12/2019 23:30"), makeDateTime(2019, 12, 31, 23, 30, 0));
  EXPECT_EQ(strToDateTime("31/12/2019 "), makeDate(2019, 12, 31));
  for (const char* bad : {"31/12/2019 24:00:00", "31/12/2019 10:60:00", "31/12/2019 10", "31/12/2019 10:00:00x"}) {
    EXPECT_THROW(strToDateTime(bad), EConvertError) << bad;
  }
}
