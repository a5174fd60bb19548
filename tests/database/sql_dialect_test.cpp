// SQL literals and the prefix rewrite: pure text, no database.
#include <gtest/gtest.h>

#include "database/sql_dialect.h"

using namespace integrador;

TEST(SqlLiterals, DatesPerDatabase) {
  const TDateTime t = makeDateTime(2024, 3, 5, 14, 7, 9);
  EXPECT_EQ(dateToSQL(t, true), "TO_DATE('05/03/2024','DD/MM/YYYY')");
  EXPECT_EQ(dateTimeToSQL(t, true), "TO_DATE('05/03/2024 14:07:09','DD/MM/YYYY HH24:MI:SS')");
  EXPECT_EQ(dateToSQL(t, false), "'05.03.2024'");
  EXPECT_EQ(dateTimeToSQL(t, false), "'05.03.2024 14:07:09'");
  // Midnight still carries its time; small years keep four digits; milliseconds are dropped.
  EXPECT_EQ(dateTimeToSQL(makeDateTime(987, 12, 31, 0, 0, 0, 999), false), "'31.12.0987 00:00:00'");
  EXPECT_EQ(dateTimeToSQL(kZeroDateTime, true), "TO_DATE('30/12/1899 00:00:00','DD/MM/YYYY HH24:MI:SS')");
}

TEST(SqlLiterals, QuotingDoublesEveryQuote) {
  struct Case {
    const char* in;
    const char* quoted;
    const char* orNull;
  } cases[] = {
      {"AB'C", "'AB''C'", "'AB''C'"},
      {"", "''", "null"},
      {"'", "''''", "''''"},
      {"x'); delete from T; --", "'x''); delete from T; --'", "'x''); delete from T; --'"},
      {"linha\r\nção", "'linha\r\nção'", "'linha\r\nção'"},
      {"null", "'null'", "'null'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quotedStr(c.in), c.quoted) << c.in;
    EXPECT_EQ(quotedOrNull(c.in), c.orNull) << c.in;
  }
  EXPECT_EQ(sqlInteger(-42), "-42");
  EXPECT_EQ(sqlInteger(0), "0");
}

TEST(SqlLiterals, TablePrefixRewrite) {
  const std::string both = "select TFIS_A, TOFF_B from TFIS_T join TOFF_U where x = 'tfis_' ";
  EXPECT_EQ(adjustTablePrefix(both, 0), "select TOFF_A, TOFF_B from TOFF_T join TOFF_U where x = 'tfis_' ");
  EXPECT_EQ(adjustTablePrefix(both, 1), "select TFIS_A, TFIS_B from TFIS_T join TFIS_U where x = 'tfis_' ");
  EXPECT_EQ(adjustTablePrefix(both, 2), both);
  EXPECT_EQ(adjustTablePrefix(both, -1), both);
  EXPECT_EQ(adjustTablePrefix("TFIS_TFIS_", 0), "TOFF_TOFF_");
}

TEST(SqlLiterals, TemplateFillsPlaceholdersInOrderOnce) {
  EXPECT_EQ(fillTemplate("a = %d and b = %s  and c = %s", {"1", "'%s'", "'x'"}), "a = 1 and b = '%s'  and c = 'x'");
  EXPECT_EQ(fillTemplate("100% %d %s", {"7"}), "100% 7 %s");
}
