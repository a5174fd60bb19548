// The Firebird session on its own: dialect-1 values read by name, null and missing rows,
// transactions, and the errors a caller gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "fixture.h"

using namespace integrador;

namespace {

class FirebirdSessionTest : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    login_ = dbtest::adminLogin(server, *db_);
    session_.open(login_);
  }

  FirebirdLogin login_;
  FirebirdSession session_;
};


TEST_F(FirebirdSessionTest, ReadsDialectOneValuesByName) {
  // In dialect 1 a DATE holds the time too, count() is a 32-bit integer and "..." is a string.
  const auto q = session_.openQuery(
      "select count(1) EXISTE, cast('05.03.2024 14:07:09' as date) D, cast(12.5 as numeric(9,2)) V, "
      "cast(-7 as smallint) S, cast('ab ' as char(5)) C, \"dq\" T, cast(null as integer) N "
      "from rdb$database");
  ASSERT_FALSE(q->eof());
  EXPECT_EQ(q->asInteger("EXISTE"), 1);
  EXPECT_EQ(q->asInteger("existe"), 1);  // any letter case
  EXPECT_EQ(q->asDateTime("D"), makeDateTime(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(q->asString("D"), "05/03/2024 14:07:09");
  EXPECT_EQ(q->asString("V"), "12.50");
  EXPECT_EQ(q->asInteger("S"), -7);
  EXPECT_EQ(q->asString("S"), "-7");
  EXPECT_EQ(q->asString("C"), "ab");  // CHAR padding dropped
  EXPECT_EQ(q->asString("T"), "dq");
  EXPECT_EQ(q->asInteger("N"), 0);
  EXPECT_EQ(q->asString("N"), "");
  EXPECT_EQ(q->asDateTime("N"), kZeroDateTime);
  EXPECT_THROW(q->asInteger("MISSING"), DatabaseError);
  EXPECT_THROW(q->asInteger("T"), DatabaseError);  // "dq" is no number
  EXPECT_THROW(q->asDateTime("V"), DatabaseError);
  q->next();
  EXPECT_TRUE(q->eof());
  // Past the last row every column reads as empty; unknown names still fail.
  EXPECT_EQ(q->asInteger("EXISTE"), 0);
  EXPECT_EQ(q->asString("T"), "");
  EXPECT_THROW(q->asString("MISSING"), DatabaseError);
}

TEST_F(FirebirdSessionTest, QueriesLeaveNoTransactionOpen) {
  {
    const auto q = session_.openQuery("select 1 N from rdb$database");
    EXPECT_TRUE(session_.inTransaction());
  }
  EXPECT_FALSE(session_.inTransaction());
  EXPECT_THROW(session_.openQuery("select nonsense from nowhere"), DatabaseError);
  EXPECT_FALSE(session_.inTransaction());
}

TEST_F(FirebirdSessionTest, RollbackUndoesAndCommitKeeps) {
  session_.execute("create table T_ROLL (A integer not null primary key, S varchar(20))");
  session_.commit();
  session_.execute("insert into T_ROLL values (1, 'kept')");
  session_.commit();
  session_.execute("insert into T_ROLL values (2, 'undone')");
  {
    // Own uncommitted row is visible inside the transaction; a query does not end it.
    const auto q = session_.openQuery("select count(1) N from T_ROLL");
    EXPECT_EQ(q->asInteger("N"), 2);
  }
  EXPECT_TRUE(session_.inTransaction());
  session_.rollback();
  EXPECT_FALSE(session_.inTransaction());
  EXPECT_NO_THROW(session_.rollback());  // nothing open: no-op
  EXPECT_EQ(dbtest::rowCount(session_, "T_ROLL"), 1);

  // Read-committed, no-wait: a row locked by another transaction fails at once.
  FirebirdSession other;
  other.open(login_);
  other.execute("update T_ROLL set S = 'locked' where A = 1");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(session_.execute("update T_ROLL set S = 'mine' where A = 1"), DatabaseError);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  session_.rollback();
  other.commit();
  EXPECT_EQ(dbtest::scalar(session_, "select count(1) N from T_ROLL where S = 'locked'"), 1);
}

TEST_F(FirebirdSessionTest, RejectsTextWithNulAndWorksAfterErrors) {
  EXPECT_THROW(session_.execute(std::string("select 1 from rdb$database where 'a\0' = 'a'", 44)), DatabaseError);
  EXPECT_THROW(session_.execute("insert into NO_SUCH_TABLE values (1)"), DatabaseError);
  session_.rollback();
  EXPECT_EQ(dbtest::scalar(session_, "select 2 N from rdb$database"), 2);
  session_.disconnect();
  EXPECT_FALSE(session_.connected());
  EXPECT_THROW(session_.openQuery("select 1 N from rdb$database"), DatabaseError);
  EXPECT_THROW(session_.execute("delete from TOFF_EVENTO_SAT"), DatabaseError);
  session_.disconnect();  // twice is harmless
}

// AddressSanitizer keeps freed memory in quarantine: the resident size then grows with every
// allocation of the test itself and says nothing of what the client library keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The process's resident size in KB.
long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A service connects once a cycle, for months, and keeps its prepared statements until the
// connection ends. The client library keeps a few hundred octets for each statement handle still
// allocated when its connection is detached, for the life of the process: so the statements are
// dropped before the detach, whichever way the connection ends. 40 connections with 32
// statements each (all the session keeps) would keep about 190 KB; dropped, the client's memory
// stays put (the bound leaves room for the allocator's pages).
TEST_F(FirebirdSessionTest, ConnectingAgainAndAgainKeepsTheClientsMemoryBounded) {
  if (kAddressSanitizer) GTEST_SKIP() << "the resident size under AddressSanitizer's quarantine";
  session_.disconnect();
  const std::function<void(const FirebirdLogin&)> ends[] = {
      [this](const FirebirdLogin& login) {  // the same session, disconnected
        session_.open(login);
        for (int i = 0; i < 32; ++i) session_.prepared("select " + std::to_string(i) + " from rdb$database");
        session_.disconnect();
      },
      [](const FirebirdLogin& login) {  // a session destroyed while connected
        FirebirdSession session;
        session.open(login);
        for (int i = 0; i < 32; ++i) session.prepared("select " + std::to_string(i) + " from rdb$database");
      },
  };
  for (size_t e = 0; e < std::size(ends); ++e) {
    for (int c = 0; c < 5; ++c) ends[e](login_);  // the client's own pools reach their size
    const long before = residentKb();
    for (int c = 0; c < 40; ++c) ends[e](login_);
    EXPECT_LT(residentKb() - before, 96) << "way " << e << ": KB kept by 40 connections";
  }
}

}  // namespace
