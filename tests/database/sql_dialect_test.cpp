// SQL literals, the prefix rewrite and the statements built from them: pure text, no database.
#include <gtest/gtest.h>

#include "database/insert_unless_present.h"
#include "database/sql_dialect.h"
#include "database/sql_statement.h"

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

// One list of values, two texts: the literal one (the log's) and the one with markers, whose
// values go bound in the same order.
TEST(SqlStatementForms, LiteralAndMarkedTextsFromOneListOfValues) {
  const TDateTime t = makeDateTime(2024, 3, 5, 14, 7, 9);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oracle ? "Oracle" : "Firebird");
    SqlStatement s(sqlTemplate, c.oracle);
    s.integer(-7).text("O'B %s").date(t).dateTime(t).textOrNull("");
    EXPECT_EQ(s.literalText(), c.literal);
    EXPECT_EQ(s.literalText(), fillTemplate(sqlTemplate, {"-7", quotedStr("O'B %s"), dateToSQL(t, c.oracle),
                                                          dateTimeToSQL(t, c.oracle), "null"}));
    EXPECT_EQ(s.parameterText(), c.marked);
    const auto& p = s.parameters();
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].kind, SqlParameter::Kind::Integer);
    EXPECT_EQ(p[0].integer, -7);
    EXPECT_EQ(p[1].kind, SqlParameter::Kind::Text);
    EXPECT_EQ(p[1].text, "O'B %s");
    EXPECT_EQ(p[2].text, c.date);
    EXPECT_EQ(p[3].text, c.dateTime);
    EXPECT_EQ(p[4].kind, SqlParameter::Kind::Null);
  }
}

TEST(InsertUnlessPresent, OneBlockFromACheckAndAnInsert) {
  EXPECT_EQ(insertUnlessPresentBlock("select count(1) EXISTE from T_X  where A = %d and B = %s  and C = %s",
                                     "insert into T_X( A, D, B)  values(%s, %d, %s) "),
            "EXECUTE BLOCK (C1 TYPE OF COLUMN T_X.A = ?, C2 TYPE OF COLUMN T_X.B = ?, C3 TYPE OF COLUMN T_X.C = ?, "
            "V1 TYPE OF COLUMN T_X.A = ?, V2 TYPE OF COLUMN T_X.D = ?, V3 TYPE OF COLUMN T_X.B = ?) RETURNS (EXISTE "
            "INTEGER) AS BEGIN SELECT COUNT(1) FROM T_X WHERE A = :C1 AND B = :C2 AND C = :C3 INTO :EXISTE; IF "
            "(EXISTE = 0) THEN INSERT INTO T_X (A, D, B) VALUES (:V1, :V2, :V3); SUSPEND; END");
  // Several rows in one block: each row's inputs in turn, one bit of the answer per row inserted.
  EXPECT_EQ(insertUnlessPresentBlock("select count(1) EXISTE from T where A = %d", "insert into T (A, B) values (%d, %s)", 2),
            "EXECUTE BLOCK (C1_1 TYPE OF COLUMN T.A = ?, V1_1 TYPE OF COLUMN T.A = ?, V1_2 TYPE OF COLUMN T.B = ?, "
            "C2_1 TYPE OF COLUMN T.A = ?, V2_1 TYPE OF COLUMN T.A = ?, V2_2 TYPE OF COLUMN T.B = ?) RETURNS (STORED "
            "INTEGER) AS DECLARE EXISTE INTEGER; BEGIN STORED = 0; SELECT COUNT(1) FROM T WHERE A = :C1_1 INTO :EXISTE; "
            "IF (EXISTE = 0) THEN BEGIN INSERT INTO T (A, B) VALUES (:V1_1, :V1_2); STORED = STORED + 1; END SELECT "
            "COUNT(1) FROM T WHERE A = :C2_1 INTO :EXISTE; IF (EXISTE = 0) THEN BEGIN INSERT INTO T (A, B) VALUES "
            "(:V2_1, :V2_2); STORED = STORED + 2; END SUSPEND; END");
  for (const size_t rows : {size_t{0}, kMaxRowsTogether + 1})
    EXPECT_EQ(insertUnlessPresentBlock("select count(1) EXISTE from T where A = %d", "insert into T (A) values (%d)", rows), "");
  // Shapes it does not read give no block: the caller runs the two statements.
  const struct {
    const char* check;
    const char* insert;
  } refused[] = {
      {"select count(1) EXISTE from T where A = %d or B = %s", "insert into T (A) values (%d)"},
      {"select count(1) EXISTE from T where A = %d", "insert into T (A, B) values (%d, 99)"},
      {"select count(1) EXISTE from T where A = %d", "insert into U (A) values (%d)"},
      {"select count(*) N from T where A = %d", "insert into T (A) values (%d)"},
      {"select count(1) EXISTE from T where A = %d", "insert into T (A, B) values (%d)"},
      {"select count(1) EXISTE from T where A = %d", "insert into T (A) select %d from rdb$database"},
      {"select count(1) EXISTE from T where A > %d", "insert into T (A) values (%d)"},
  };
  for (const auto& r : refused) EXPECT_EQ(insertUnlessPresentBlock(r.check, r.insert), "") << r.check << " / " << r.insert;
}
