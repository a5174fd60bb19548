// A database link that stops answering in the middle of a session, on both backends: whatever
// call was waiting (statement, query, fetch, commit, rollback, disconnect, a prepared statement's
// run) returns once the
// command time-out has passed, with the time-out error, the session is no longer connected, and
// the same session object connects again. The link runs through a relay of the test's own,
// frozen after the session is set up; the servers themselves are never touched.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>

#include "database/call_watchdog.h"
#include "database/firebird_session.h"
#include "database/oracle_session.h"
#include "support/firebird_test_db.h"
#include "support/pg_test_db.h"
#include "support/tcp_relay.h"

using namespace integrador;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimeout = 2;

enum class Backend { Firebird, Odbc };

// What a case does on the open session before the link freezes, and the call that then waits.
struct CallCase {
  const char* name;
  bool throws;  // disconnect never throws; it only has to return
  void (*before)(Session&, std::unique_ptr<Query>&);
  void (*call)(Session&, std::unique_ptr<Query>&);
};

void nothing(Session&, std::unique_ptr<Query>&) {}
void insertRow(Session& s, std::unique_ptr<Query>&) { s.execute("insert into T_FROZEN values (1)"); }
// More rows than one round trip brings: the rest are fetched while the link is frozen.
void openLongQuery(Session& s, std::unique_ptr<Query>& q) {
  q = s.openQuery("select N from T_MANY");
  ASSERT_FALSE(q->eof());
}

constexpr const char* kPreparedInsert = "insert into T_FROZEN values (?)";
constexpr const char* kPreparedCount = "select count(1) N from T_MANY where N < ?";
// Prepared and run once while the link answers: the frozen call is a later run.
void runPreparedInsert(Session& s, std::unique_ptr<Query>&) { s.prepared(kPreparedInsert).execute({SqlParameter::of(1)}); }
void runPreparedCount(Session& s, std::unique_ptr<Query>&) { s.prepared(kPreparedCount).queryInteger({SqlParameter::of(1000)}); }

const CallCase kCalls[] = {
    {"Statement", true, nothing, insertRow},
    {"Query", true, nothing, [](Session& s, std::unique_ptr<Query>&) { s.openQuery("select count(1) N from T_MANY"); }},
    {"Fetch", true, openLongQuery, [](Session&, std::unique_ptr<Query>& q) {
       while (!q->eof()) q->next();
     }},
    {"Commit", true, insertRow, [](Session& s, std::unique_ptr<Query>&) { s.commit(); }},
    {"Rollback", true, insertRow, [](Session& s, std::unique_ptr<Query>&) { s.rollback(); }},
    {"Disconnect", false, insertRow, [](Session& s, std::unique_ptr<Query>&) { s.disconnect(); }},
    {"PreparedStatement", true, runPreparedInsert, runPreparedInsert},
    {"PreparedQuery", true, runPreparedCount, runPreparedCount},
};

class FrozenLink : public ::testing::TestWithParam<std::tuple<Backend, CallCase>> {
 protected:
  static void SetUpTestSuite() {
    if (auto s = testsupport::firebirdServer()) {
      firebird_ = std::make_unique<testsupport::FirebirdTestDatabase>(*s);
      FirebirdSession admin;
      admin.open(testsupport::adminLogin(*s, *firebird_));
      admin.execute("create table T_FROZEN (N integer)");
      admin.execute("create view T_MANY (N) as select a.rdb$type from rdb$types a, rdb$types b");
      admin.commit();
    }
    if (auto s = testsupport::postgresServer()) {
      postgres_ = std::make_unique<testsupport::PostgresTestDatabase>(*s);
      testsupport::runPsql(*s, postgres_->name(),
                           "create table T_FROZEN (N integer); "
                           "create view T_MANY (N) as select generate_series(1, 100000)");
    }
  }
  static void TearDownTestSuite() {
    firebird_.reset();
    postgres_.reset();
  }

  void SetUp() override {
    if (backend() == Backend::Firebird) {
      INTEGRADOR_NEED_FIREBIRD(server);
      ASSERT_TRUE(firebird_);
      firebirdServer_ = server;
      relay_ = std::make_unique<testsupport::TcpRelay>(server.host, server.port);
      session_ = std::make_unique<FirebirdSession>();
    } else {
      INTEGRADOR_NEED_POSTGRES(server);
      ASSERT_TRUE(postgres_);
      postgresServer_ = server;
      relay_ = std::make_unique<testsupport::TcpRelay>(server.host, server.port);
      session_ = makeOracleSession();
    }
    connect();
  }

  Backend backend() const { return std::get<0>(GetParam()); }
  const CallCase& call() const { return std::get<1>(GetParam()); }

  // Through the relay (each connection is a new link; the frozen ones stay frozen).
  void connect() {
    if (backend() == Backend::Firebird) {
      FirebirdLogin login = testsupport::adminLogin(firebirdServer_, *firebird_);
      login.database = firebirdServer_.host + "/" + std::to_string(relay_->port()) + ":" + firebird_->path();
      login.commandTimeoutSeconds = kTimeout;
      static_cast<FirebirdSession&>(*session_).open(login);
    } else {
      OracleLogon logon = testsupport::standInLogon(postgresServer_, postgres_->name());
      logon.port = std::to_string(relay_->port());
      // The driver fetches a long result in pieces, as Oracle's does, instead of all at once.
      logon.connectionTemplate += ";UseDeclareFetch=1;Fetch=100";
      logon.commandTimeoutSeconds = kTimeout;
      static_cast<OracleSession&>(*session_).logon(logon);
    }
  }

  static inline std::unique_ptr<testsupport::FirebirdTestDatabase> firebird_;
  static inline std::unique_ptr<testsupport::PostgresTestDatabase> postgres_;
  testsupport::FirebirdServer firebirdServer_;
  testsupport::PostgresServer postgresServer_;
  std::unique_ptr<testsupport::TcpRelay> relay_;
  std::unique_ptr<Session> session_;
};

TEST_P(FrozenLink, WaitingCallEndsAtTheTimeOutAndTheSessionConnectsAgain) {
  std::unique_ptr<Query> query;
  call().before(*session_, query);
  ASSERT_TRUE(session_->connected());
  relay_->freeze();

  const auto t0 = Clock::now();
  std::string error;
  try {
    call().call(*session_, query);
  } catch (const DatabaseError& e) {
    error = e.what();
  }
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_EQ(error, call().throws ? noAnswerMessage(kTimeout) : "");
  EXPECT_GE(took, kTimeout - 0.2) << "ended by the watchdog, not by an error of its own";
  EXPECT_LT(took, kTimeout + 8.0);
  EXPECT_FALSE(session_->connected());
  EXPECT_FALSE(session_->inTransaction());
  query.reset();  // a query of the dropped connection goes quietly
  EXPECT_THROW(session_->execute("insert into T_FROZEN values (2)"), DatabaseError) << "not connected";

  connect();
  ASSERT_TRUE(session_->connected());
  EXPECT_EQ(session_->openQuery("select count(1) N from T_MANY where N = -1")->asInteger("N"), 0);
  // A statement prepared on the lost connection is prepared again on the new one.
  EXPECT_EQ(session_->prepared(kPreparedCount).queryInteger({SqlParameter::of(-1)}), 0);
  session_->disconnect();
}

INSTANTIATE_TEST_SUITE_P(, FrozenLink, ::testing::Combine(::testing::Values(Backend::Firebird, Backend::Odbc),
                                                          ::testing::ValuesIn(kCalls)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) == Backend::Firebird ? "Firebird" : "Odbc") +
                                  std::get<1>(test.param).name;
                         });

}  // namespace
