// SQL literals, the prefix rewrite and the statements built from them: pure text, no database.
#include <gtest/gtest.h>

#include "database/sql_dialect.h"
#include "database/sql_statement.h"
#include "support/sql_template.h"

using namespace integrador;
using testsupport::fillTemplate;

// The flag picks the dialect: with true (Oracle) a DD/MM/YYYY text is wrapped in TO_DATE with its
// format mask, and with false the date is a bare quoted DD.MM.YYYY literal.
TEST(SqlLiterals, DatesPerDatabase) {
  const TDateTime t = makeDateTime(2024, 3, 5, 14, 7, 9);
  EXPECT_EQ(dateToSQL(t, true), "TO_DATE('05/03/2024','DD/MM/YYYY')");
  EXPECT_EQ(dateTimeToSQL(t, true), "TO_DATE('05/03/2024 14:07:09','DD/MM/YYYY HH24:MI:SS')");
  EXPECT_EQ(dateToSQL(t, false), "'05.03.2024'");
  EXPECT_EQ(dateTimeToSQL(t, false), "'05.03.2024 14:07:09'");
  // Midnight still carries its time; small years keep four digits; milliseconds are dropped.
  EXPECT_EQ(dateTimeToSQL(makeDateTime(987, 12, 31, 0, 0, 0, 999), false), "'31.12.0987 00:00:00'");
  // The zero date value renders as the day 30/12/1899 at midnight, not as null or an empty
  // literal.
  EXPECT_EQ(dateTimeToSQL(kZeroDateTime, true), "TO_DATE('30/12/1899 00:00:00','DD/MM/YYYY HH24:MI:SS')");
}

// quotedStr always wraps the text in quotes and doubles every quote inside it. quotedOrNull
// differs only for the empty string, which becomes the bare word null, while the text "null" stays
// quoted. Line breaks and non-ASCII characters pass through unchanged.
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
  // Integers render as plain decimals with their sign and no quotes.
  EXPECT_EQ(sqlInteger(-42), "-42");
  EXPECT_EQ(sqlInteger(0), "0");
}

// With 0, every TFIS_ becomes TOFF_, and with 1 the reverse; any other value, negative included,
// returns the text unchanged. The lowercase 'tfis_' in the string literal is left alone in both
// directions.
TEST(SqlLiterals, TablePrefixRewrite) {
  const std::string both = "select TFIS_A, TOFF_B from TFIS_T join TOFF_U where x = 'tfis_' ";
  EXPECT_EQ(adjustTablePrefix(both, 0), "select TOFF_A, TOFF_B from TOFF_T join TOFF_U where x = 'tfis_' ");
  EXPECT_EQ(adjustTablePrefix(both, 1), "select TFIS_A, TFIS_B from TFIS_T join TFIS_U where x = 'tfis_' ");
  EXPECT_EQ(adjustTablePrefix(both, 2), both);
  EXPECT_EQ(adjustTablePrefix(both, -1), both);
  // Adjacent prefixes are each rewritten, so the scan goes on right after each replaced prefix.
  EXPECT_EQ(adjustTablePrefix("TFIS_TFIS_", 0), "TOFF_TOFF_");
}

// Placeholders are filled left to right, one value each, and inserted text is never rescanned. The
// value "'%s'" lands as plain text and the next %s still takes 'x'. Placeholders beyond the values
// stay as they are, and a % not followed by d or s, as in "100% ", is kept.
TEST(SqlLiterals, TemplateFillsPlaceholdersInOrderOnce) {
  EXPECT_EQ(fillTemplate("a = %d and b = %s  and c = %s", {"1", "'%s'", "'x'"}), "a = 1 and b = '%s'  and c = 'x'");
  EXPECT_EQ(fillTemplate("100% %d %s", {"7"}), "100% 7 %s");
  // The statements fill their templates the same way.
  EXPECT_EQ(SqlStatement("a = %d and b = %s  and c = %s", false).integer(1).text("%s").text("x").literalText(),
            "a = 1 and b = '%s'  and c = 'x'");
  // SqlStatement keeps the same rule: with only integer(7) given, the trailing %s stays in the
  // literal text.
  EXPECT_EQ(SqlStatement("100% %d %s", false).integer(7).literalText(), "100% 7 %s");
}

// One list of values, two texts: the literal one (the log's) and the one with markers, whose
// values go bound in the same order.
TEST(SqlStatementForms, LiteralAndMarkedTextsFromOneListOfValues) {
  const TDateTime t = makeDateTime(2024, 3, 5, 14, 7, 9);
  // The template ends with "rest = %s", which gets no value, to show that an unfilled placeholder
  // stays literal in both texts.
  const char* const sqlTemplate = "x = %d and y = %s and d = %s and t = %s and n = %s and rest = %s";
  struct Case {
    bool oracle;
    const char* literal;
    const char* marked;
    const char* date;
    const char* dateTime;
  } cases[] = {
      {false, "x = -7 and y = 'O''B %s' and d = '05.03.2024' and t = '05.03.2024 14:07:09' and n = null and rest = %s",
       "x = CAST(? AS INTEGER) and y = CAST(? AS VARCHAR(8191) CHARACTER SET UTF8) and d = CAST(? AS VARCHAR(8191) CHARACTER SET "
       "UTF8) and t = CAST(? AS VARCHAR(8191) CHARACTER SET UTF8) and n = CAST(? AS VARCHAR(8191) CHARACTER SET "
       "UTF8) and rest = %s",
       "05.03.2024", "05.03.2024 14:07:09"},
      {true,
       "x = -7 and y = 'O''B %s' and d = TO_DATE('05/03/2024','DD/MM/YYYY') and t = TO_DATE('05/03/2024 "
       "14:07:09','DD/MM/YYYY HH24:MI:SS') and n = null and rest = %s",
       "x = CAST(? AS INTEGER) and y = ? and d = TO_DATE(?,'DD/MM/YYYY') and t = TO_DATE(?,'DD/MM/YYYY HH24:MI:SS') and n = ? and "
       "rest = %s",
       "05/03/2024", "05/03/2024 14:07:09"},
  };
  // Firebird marks every value as a CAST marker: integers as INTEGER, and texts, dates and nulls
  // as a UTF8 VARCHAR(8191), so dates travel as their DD.MM.YYYY text. Oracle keeps TO_DATE around
  // the marker and leaves texts and nulls as bare markers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oracle ? "Oracle" : "Firebird");
    SqlStatement s(sqlTemplate, c.oracle);
    // Five values in order: an integer, a text holding a quote and %s, a date, a date-time, and an
    // empty string through textOrNull, which becomes the literal null.
    s.integer(-7).text("O'B %s").date(t).dateTime(t).textOrNull("");
    EXPECT_EQ(s.literalText(), c.literal);
    // The literal form must equal filling the template with the separate literal helpers, so the
    // two ways of building a literal cannot drift apart.
    EXPECT_EQ(s.literalText(), fillTemplate(sqlTemplate, {"-7", quotedStr("O'B %s"), dateToSQL(t, c.oracle),
                                                          dateTimeToSQL(t, c.oracle), "null"}));
    EXPECT_EQ(s.parameterText(), c.marked);
    const auto& p = s.parameters();
    // There is one parameter per supplied value, and the unfilled rest adds none. Dates are bound
    // as text in the dialect's own format.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].kind, SqlParameter::Kind::Integer);
    EXPECT_EQ(p[0].integer, -7);
    EXPECT_EQ(p[1].kind, SqlParameter::Kind::Text);
    EXPECT_EQ(p[1].text, "O'B %s");
    EXPECT_EQ(p[2].text, c.date);
    EXPECT_EQ(p[3].text, c.dateTime);
    // textOrNull("") binds a Null parameter rather than empty text, which matches the null in the
    // literal form.
    EXPECT_EQ(p[4].kind, SqlParameter::Kind::Null);
  }
}
