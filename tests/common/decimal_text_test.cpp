/*
 * Checks parseDecimalInt32, which accepts an optional sign and decimal digits, leading zeros
 * included, within the 32-bit range. It rejects blanks, lone signs, spaces, dots, hexadecimal and
 * overflow by returning false, and then leaves out unchanged.
 */
#include <gtest/gtest.h>

#include "common/decimal_text.h"

using namespace integrador;

TEST(ParseDecimalInt32, SignDigitsAndThe32BitRange) {
  const std::pair<const char*, int32_t> good[] = {
      {"0", 0}, {"+5", 5}, {"-7", -7}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (const auto& [text, value] : good) {
    int32_t out = 1;
    EXPECT_TRUE(parseDecimalInt32(text, out)) << text;
    EXPECT_EQ(out, value) << text;
  }
  for (const char* text : {"", "-", "+", " 1", "1 ", "1.0", "0x10", "2147483648", "-2147483649", "99999999999999999999"}) {
    int32_t out = 42;
    EXPECT_FALSE(parseDecimalInt32(text, out)) << text;
    EXPECT_EQ(out, 42) << text;
  }
}
