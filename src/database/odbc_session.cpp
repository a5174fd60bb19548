#include "database/odbc_session.h"

#include "platform/odbc_api.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii_text.h"
#include "common/encoding.h"
#include "database/call_watchdog.h"
#include "database/odbc_driver.h"
#include "database/prepared_statements.h"
#include "database/value_text.h"
#include "platform/dynamic_library.h"
#include "platform/library_sockets.h"

namespace integrador {

namespace {

using WideString = std::basic_string<SQLWCHAR>;

// UTF-8 to UTF-16 through nextCodePoint: a broken sequence becomes U+FFFD, what follows is kept.
WideString toWide(std::string_view utf8) {
  WideString out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = nextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      out.push_back(static_cast<SQLWCHAR>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(cp));
    }
  }
  return out;
}

std::string fromWide(const SQLWCHAR* text, size_t length) {
  std::string bytes;
  bytes.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    bytes.push_back(static_cast<char>(text[i] & 0xFF));
    bytes.push_back(static_cast<char>(text[i] >> 8));
  }
  return utf16ToUtf8(bytes, false);
}

// A statement's text as the driver takes it; a NUL would cut it short, so it is refused.
WideString sqlText(const std::string& sql) {
  if (sql.find('\0') != std::string::npos) throw DatabaseError("SQL text holds a NUL character");
  return toWide(sql);
}

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string text;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message,
                                        static_cast<SQLSMALLINT>(sizeof message / sizeof message[0]), &length);
    if (!succeeded(rc)) break;
    if (!text.empty()) text += "\r\n";
    const size_t len = std::min<size_t>(static_cast<size_t>(length), sizeof message / sizeof message[0] - 1);
    text += fromWide(message, len);
  }
  return text.empty() ? std::string("ODBC error") : text;
}

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (!succeeded(rc)) throw DatabaseError(diagnostics(handleType, handle));
}

bool isDateTimeType(SQLSMALLINT type) {
  return type == SQL_TYPE_DATE || type == SQL_TYPE_TIMESTAMP || type == SQL_TYPE_TIME || type == SQL_DATE ||
         type == SQL_TIMESTAMP || type == SQL_TIME;
}

}  // namespace

struct OdbcSession::Impl {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool open = false;
  bool inTransaction = false;
  bool txWrites = false;
  int openQueries = 0;
  uint64_t connection = 0;  // serial of the open connection: a statement of an earlier one owns nothing
  // The driver's connections to its server; changed only while no call runs.
  platform::LibrarySockets sockets;
  PreparedStatements statements;  // of this connection (others are dropped at their next lookup)
  // Last member: destroyed first, so its thread is gone before the rest.
  CallWatchdog watchdog{[this] { shutDownSockets(); }};

  bool connecting = false;  // the logon is under way: its sockets are not taken yet
  std::function<void(const std::string&)> notice;  // where a failed disconnect is told

  // From the watchdog's thread, while a call waits: the connection's sockets are shut down, so
  // the driver's wait returns at once with an error whatever the server or the link do. (A
  // cancel request, SQLCancel or a query time-out, travels to the server and waits for its
  // answer: it cannot end a wait on a server or link that no longer answers.) During the
  // logon, the sockets the driver opened since it began.
  void shutDownSockets() noexcept {
    if (connecting) {
      sockets.shutdownSinceMark();
    } else {
      sockets.shutdownAll();
    }
  }

  // Runs one driver call that may wait on the server and returns its result. When the watchdog
  // had to end it, the connection is closed and the time-out thrown instead.
  template <class Call>
  SQLRETURN call(Call&& c) {
    SQLRETURN rc = SQL_ERROR;
    if (watchdog.run([&] { rc = c(); })) {
      close();
      throw DatabaseError(noAnswerMessage(watchdog.limitSeconds()));
    }
    return rc;
  }

  // The same for calls whose failure is not reported: false when it was ended.
  template <class Call>
  bool quietCall(Call&& c) noexcept {
    if (!watchdog.run([&] { c(); })) return true;
    close();
    return false;
  }

  bool owns(uint64_t statementConnection) const { return open && statementConnection == connection; }

  void ensureConnected() const {
    if (!open) throw DatabaseError("ODBC session is not connected");
  }

  void endTransaction(SQLSMALLINT completion) {
    const SQLRETURN rc = call([&] { return SQLEndTran(SQL_HANDLE_DBC, dbc, completion); });
    inTransaction = false;
    txWrites = false;
    check(rc, SQL_HANDLE_DBC, dbc);
  }

  void queryClosed() noexcept {
    if (openQueries > 0) --openQueries;
    if (openQueries == 0 && inTransaction && !txWrites && open) {
      try {
        endTransaction(SQL_COMMIT);
      } catch (...) {
      }
    }
  }

  // Closes the connection: an open transaction is rolled back, the driver disconnects, the
  // handles are freed. (The cached statements are freed before, by OdbcSession::disconnect; when
  // a time-out closes the connection in the middle of a statement's call, the disconnect frees
  // them.) A driver that refuses to disconnect (one still holding a transaction it never
  // reported) is asked again after a rollback; should it still refuse, its handles cannot be
  // freed, and that is told once. Bounded like every call; after a time-out the sockets are
  // already shut down, so the driver's last words fail at once.
  void close() noexcept {
    std::string refusal;
    if (open) {
      open = false;  // first: a query released meanwhile finds nothing left to end
      if (inTransaction) watchdog.run([&] { SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK); });
      SQLRETURN rc = SQL_ERROR;
      if (!watchdog.run([&] { rc = SQLDisconnect(dbc); }) && !succeeded(rc)) {
        refusal = diagnostics(SQL_HANDLE_DBC, dbc);
        watchdog.run([&] { SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK); });
        if (!watchdog.run([&] { rc = SQLDisconnect(dbc); }) && succeeded(rc)) refusal.clear();
      }
    }
    inTransaction = false;
    txWrites = false;
    openQueries = 0;
    sockets.closeAll();
    const bool freed = freeHandles();
    if (!refusal.empty() && notice) {
      notice("ODBC: the driver refused to disconnect (" + refusal + ")" +
             (freed ? "; the connection's handles were freed" : "; the connection's handles could not be freed"));
    }
  }

  // Frees the connection's and the environment's handles; false when the driver manager kept
  // either (the handles are let go of all the same: they are never used again).
  bool freeHandles() noexcept {
    bool freed = true;
    if (dbc != SQL_NULL_HDBC) freed = succeeded(SQLFreeHandle(SQL_HANDLE_DBC, dbc)) && freed;
    if (env != SQL_NULL_HENV) freed = succeeded(SQLFreeHandle(SQL_HANDLE_ENV, env)) && freed;
    dbc = SQL_NULL_HDBC;
    env = SQL_NULL_HENV;
    return freed;
  }
};

namespace {

// A statement handle that frees itself, unless its connection has gone meanwhile (the
// disconnect freed it).
class Statement {
 public:
  explicit Statement(OdbcSession::Impl& session) : session_(session), connection_(session.connection) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, session.dbc, &handle_), SQL_HANDLE_DBC, session.dbc);
  }
  ~Statement() {
    if (handle_ != SQL_NULL_HSTMT && session_.owns(connection_)) {
      session_.quietCall([&] { SQLFreeHandle(SQL_HANDLE_STMT, handle_); });
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

  // Runs `c` (a call on this statement) under the session's time-out and checks its result.
  template <class Call>
  SQLRETURN call(Call&& c) {
    return session_.call(std::forward<Call>(c));
  }
  template <class Call>
  void checked(Call&& c) {
    check(call(std::forward<Call>(c)), SQL_HANDLE_STMT, handle_);
  }

  // Runs the text; SQL_NO_DATA (a statement that touched no row) is success.
  void run(const std::string& sql) {
    WideString wide = sqlText(sql);
    const SQLRETURN rc =
        call([&] { return SQLExecDirectW(handle_, wide.data(), static_cast<SQLINTEGER>(wide.size())); });
    if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, handle_);
  }

  // Prepares the text, for its markers to be bound.
  void prepare(const std::string& sql) {
    WideString wide = sqlText(sql);
    checked([&] { return SQLPrepareW(handle_, wide.data(), static_cast<SQLINTEGER>(wide.size())); });
  }

  bool owned() const { return session_.owns(connection_); }

 private:
  OdbcSession::Impl& session_;
  const uint64_t connection_;
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

}  // namespace

namespace {

struct Column {
  std::string name;
  bool dateTime = false;
};

struct Cell {
  bool null = true;
  std::string text;
  TDateTime dateTime;
};

// The values bound to a statement's markers, kept until the next bind or the statement's end,
// with no type outside what Oracle's ODBC driver supports (it has no 64-bit C integer types):
// - integers as 32-bit C and SQL integers (the system's values are 32-bit; one that is not is
//   refused with a message that says so, before anything reaches the server);
// - texts from UTF-16 buffers as SQL_CHAR, which the driver converts into the database's
//   character set. A national type (SQL_WCHAR) would make Oracle compare a CHAR/VARCHAR2 column
//   with an NCHAR value by converting the column, so no index on it would serve the statement;
//   and the fixed-length type is the one a quoted literal has, which a database compares
//   blank-padded with a CHAR column as it compares the literal (Oracle's rule for bind
//   variables: a varying type would not match a padded value).
class BoundValues {
 public:
  void bind(SQLHSTMT statement, size_t markers, const std::vector<SqlParameter>& values) {
    if (values.size() != markers) {
      throw DatabaseError("the statement takes " + std::to_string(markers) + " values, " +
                          std::to_string(values.size()) + " given");
    }
    integers_.assign(values.size(), 0);
    indicators_.assign(values.size(), 0);
    texts_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const SqlParameter& value = values[i];
      const auto number = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN rc = SQL_SUCCESS;
      if (value.kind == SqlParameter::Kind::Integer) {
        if (value.integer < INT32_MIN || value.integer > INT32_MAX) {
          throw DatabaseError("value " + std::to_string(value.integer) + " of parameter " + std::to_string(number) +
                              " does not fit a 32-bit integer");
        }
        integers_[i] = static_cast<SQLINTEGER>(value.integer);
        rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &integers_[i], 0,
                              &indicators_[i]);
      } else {
        if (value.text.find('\0') != std::string::npos) throw DatabaseError("text value holds a NUL character");
        texts_[i] = toWide(value.text);
        texts_[i].push_back(0);
        const SQLULEN characters = std::max<SQLULEN>(1, texts_[i].size() - 1);
        indicators_[i] = value.kind == SqlParameter::Kind::Null
                             ? SQL_NULL_DATA
                             : static_cast<SQLLEN>((texts_[i].size() - 1) * sizeof(SQLWCHAR));
        rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_CHAR, characters, 0,
                              texts_[i].data(), static_cast<SQLLEN>(texts_[i].size() * sizeof(SQLWCHAR)),
                              &indicators_[i]);
      }
      check(rc, SQL_HANDLE_STMT, statement);
    }
  }

 private:
  std::vector<SQLINTEGER> integers_;
  std::vector<SQLLEN> indicators_;
  std::vector<WideString> texts_;
};

class OdbcQuery final : public Query {
 public:
  OdbcQuery(OdbcSession::Impl& session, const std::string& sql, const std::vector<SqlParameter>& values)
      : session_(session), statement_(session) {
    ++session_.openQueries;
    session_.inTransaction = true;  // with auto-commit off, the driver has one open now
    try {
      if (values.empty()) {
        statement_.run(sql);
      } else {
        statement_.prepare(sql);
        SQLSMALLINT markers = 0;
        statement_.checked([&] { return SQLNumParams(statement_.get(), &markers); });
        values_.bind(statement_.get(), static_cast<size_t>(markers), values);
        statement_.checked([&] { return SQLExecute(statement_.get()); });
      }
      SQLSMALLINT count = 0;
      statement_.checked([&] { return SQLNumResultCols(statement_.get(), &count); });
      for (SQLSMALLINT i = 1; i <= count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        statement_.checked([&] {
          return SQLDescribeColW(statement_.get(), i, name, static_cast<SQLSMALLINT>(sizeof name / sizeof name[0]),
                                 &nameLength, &type, &size, &digits, &nullable);
        });
        const size_t len = std::min<size_t>(static_cast<size_t>(nameLength), sizeof name / sizeof name[0] - 1);
        columns_.push_back(Column{fromWide(name, len), isDateTimeType(type)});
      }
      if (columns_.empty()) {
        eof_ = true;
        return;
      }
      fetch();
    } catch (...) {
      release();
      throw;
    }
  }

  ~OdbcQuery() override { release(); }

  bool eof() const override { return eof_; }

  void next() override {
    if (!eof_) fetch();
  }

  int32_t asInteger(std::string_view column) const override {
    const Cell* c = current(column);
    if (c == nullptr) return 0;
    if (!columns_[index(column)].dateTime) {
      int32_t out = 0;
      if (parseIntegerText(c->text, out)) return out;
      char* end = nullptr;
      const double d = std::strtod(c->text.c_str(), &end);
      if (!c->text.empty() && end != nullptr && *end == '\0' && std::isfinite(d)) {
        return static_cast<int32_t>(std::llround(d));
      }
      throw DatabaseError("'" + c->text + "' is not a valid integer value");
    }
    throw DatabaseError("column " + std::string(column) + " cannot be read as an integer");
  }

  std::string asString(std::string_view column) const override {
    const Cell* c = current(column);
    if (c == nullptr) return {};
    return columns_[index(column)].dateTime ? dateTimeText(c->dateTime) : c->text;
  }

  TDateTime asDateTime(std::string_view column) const override {
    const Cell* c = current(column);
    if (c == nullptr) return kZeroDateTime;
    if (columns_[index(column)].dateTime) return c->dateTime;
    TDateTime out;
    if (parseIsoDateTime(c->text, out)) return out;
    throw DatabaseError("column " + std::string(column) + " cannot be read as a date-time");
  }

 private:
  size_t index(std::string_view column) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (sameTextAscii(columns_[i].name, column)) return i;
    }
    throw DatabaseError("Field '" + std::string(column) + "' not found");
  }

  const Cell* current(std::string_view column) const {
    const size_t i = index(column);
    if (eof_ || row_[i].null) return nullptr;
    return &row_[i];
  }

  void fetch() {
    const SQLRETURN rc = statement_.call([&] { return SQLFetch(statement_.get()); });
    if (rc == SQL_NO_DATA) {
      eof_ = true;
      return;
    }
    check(rc, SQL_HANDLE_STMT, statement_.get());
    eof_ = false;
    row_.assign(columns_.size(), Cell{});
    for (size_t i = 0; i < columns_.size(); ++i) readCell(static_cast<SQLUSMALLINT>(i + 1), columns_[i], row_[i]);
  }

  void readCell(SQLUSMALLINT number, const Column& column, Cell& cell) {
    SQLLEN indicator = 0;
    if (column.dateTime) {
      SQL_TIMESTAMP_STRUCT ts{};
      statement_.checked(
          [&] { return SQLGetData(statement_.get(), number, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator); });
      if (indicator == SQL_NULL_DATA) return;
      cell.null = false;
      cell.dateTime = makeDateTime(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                   static_cast<int>(ts.fraction / 1000000));
      if (ts.year == 0 && ts.month == 0 && ts.day == 0) {  // a time-of-day column
        cell.dateTime = makeDateTime(1899, 12, 30, ts.hour, ts.minute, ts.second);
      }
      return;
    }
    // Text in pieces: SQLGetData hands out a long value in as many calls as it needs.
    WideString value;
    SQLWCHAR buffer[1024];
    while (true) {
      const SQLRETURN rc = statement_.call(
          [&] { return SQLGetData(statement_.get(), number, SQL_C_WCHAR, buffer, sizeof buffer, &indicator); });
      if (rc == SQL_NO_DATA) break;
      check(rc, SQL_HANDLE_STMT, statement_.get());
      if (indicator == SQL_NULL_DATA) return;
      const size_t capacity = sizeof buffer / sizeof buffer[0] - 1;
      const size_t got = (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > capacity)
                             ? capacity
                             : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
      value.append(buffer, got);
      if (rc == SQL_SUCCESS) break;
    }
    cell.null = false;
    cell.text = fromWide(value.data(), value.size());
  }

  // A query whose connection has gone has no cursor nor transaction left to end.
  void release() noexcept {
    if (released_) return;
    released_ = true;
    if (!statement_.owned()) return;
    if (!session_.quietCall([&] { SQLCloseCursor(statement_.get()); })) return;
    session_.queryClosed();
  }

  OdbcSession::Impl& session_;
  BoundValues values_;  // declared before the statement: the buffers outlive its handle
  Statement statement_;
  std::vector<Column> columns_;
  std::vector<Cell> row_;
  bool eof_ = true;
  bool released_ = false;
};

class OdbcPrepared final : public PreparedStatement {
 public:
  OdbcPrepared(OdbcSession::Impl& session, const std::string& sql) : session_(session), statement_(session) {
    // A driver may open a transaction on the server to prepare: one that serves nothing else
    // ends as a query's does.
    ++session_.openQueries;
    session_.inTransaction = true;
    try {
      statement_.prepare(sql);
      SQLSMALLINT count = 0;
      statement_.checked([&] { return SQLNumParams(statement_.get(), &count); });
      parameters_ = static_cast<size_t>(count);
    } catch (...) {
      session_.queryClosed();
      throw;
    }
    session_.queryClosed();
  }

  void execute(const std::vector<SqlParameter>& values) override {
    ensureCurrent();
    values_.bind(statement_.get(), parameters_, values);
    session_.inTransaction = true;
    session_.txWrites = true;
    const SQLRETURN rc = statement_.call([&] { return SQLExecute(statement_.get()); });
    if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, statement_.get());
  }

  int64_t queryInteger(const std::vector<SqlParameter>& values) override { return run(values, false); }
  int64_t executeReturningInteger(const std::vector<SqlParameter>& values) override { return run(values, true); }

 private:
  // Runs the statement and reads the first value of its first row (none: 0); a reading run's
  // transaction ends as a query's does.
  int64_t run(const std::vector<SqlParameter>& values, bool writes) {
    ensureCurrent();
    values_.bind(statement_.get(), parameters_, values);
    ++session_.openQueries;
    session_.inTransaction = true;
    if (writes) session_.txWrites = true;
    struct Closed {
      OdbcSession::Impl& session;
      Statement& statement;
      ~Closed() {
        if (!statement.owned()) return;
        if (session.quietCall([&] { SQLFreeStmt(statement.get(), SQL_CLOSE); })) session.queryClosed();
      }
    } closed{session_, statement_};
    statement_.checked([&] { return SQLExecute(statement_.get()); });
    const SQLRETURN rc = statement_.call([&] { return SQLFetch(statement_.get()); });
    if (rc == SQL_NO_DATA) return 0;
    check(rc, SQL_HANDLE_STMT, statement_.get());
    // Read as a 32-bit integer: Oracle's driver has no 64-bit C type (a count or a block's
    // answer is well within 32 bits).
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    statement_.checked([&] { return SQLGetData(statement_.get(), 1, SQL_C_SLONG, &value, 0, &indicator); });
    return indicator == SQL_NULL_DATA ? 0 : static_cast<int64_t>(value);
  }

  void ensureCurrent() const {
    if (!statement_.owned()) throw DatabaseError("ODBC session is not connected");
  }

  OdbcSession::Impl& session_;
  BoundValues values_;  // declared before the statement: the buffers outlive its handle
  Statement statement_;
  size_t parameters_ = 0;
};

}  // namespace

OdbcSession::OdbcSession() : impl_(std::make_unique<Impl>()) {}

OdbcSession::~OdbcSession() {
  disconnect();
  impl_->statements.clear();
}

void OdbcSession::open(const std::string& connectionString, int loginTimeoutSeconds, int commandTimeoutSeconds) {
  disconnect();
  Impl& s = *impl_;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &s.env))) {
    s.env = SQL_NULL_HENV;
    throw DatabaseError("ODBC driver manager: cannot allocate an environment");
  }
  try {
    check(SQLSetEnvAttr(s.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
          s.env);
    check(SQLAllocHandle(SQL_HANDLE_DBC, s.env, &s.dbc), SQL_HANDLE_ENV, s.env);
    check(SQLSetConnectAttr(s.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0),
          SQL_HANDLE_DBC, s.dbc);
    // The driver loads its client's libraries by name from its own folder, which the program's
    // restricted library search holds only once added.
    if (const std::string folder = odbcDriverFolder(connectionString); !folder.empty()) {
      std::string refused;  // the driver's own error then names the library it lacks
      platform::addLibraryFolder(folder, refused);
    }
    WideString wide = toWide(connectionString);
    SQLSMALLINT outLength = 0;
    // The sockets the driver opens while connecting are the connection's: the service opens
    // none meanwhile (it runs on one thread). The logon is bounded by the watchdog too, with
    // the login time-out as its limit: a driver may ignore SQL_ATTR_LOGIN_TIMEOUT (Oracle's
    // does), and a listener that accepts and never answers would hold it for good.
    s.sockets.markBefore();
    s.watchdog.setLimit(loginTimeoutSeconds);
    s.connecting = true;
    SQLRETURN rc = SQL_ERROR;
    const bool abandoned = s.watchdog.run([&] {
      rc = SQLDriverConnectW(s.dbc, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()), nullptr, 0,
                             &outLength, SQL_DRIVER_NOPROMPT);
    });
    s.connecting = false;
    if (abandoned) {
      if (succeeded(rc)) s.watchdog.run([&] { SQLDisconnect(s.dbc); });
      throw DatabaseError("No answer from the database within " + std::to_string(s.watchdog.limitSeconds()) +
                          " s of the logon: logon abandoned");
    }
    check(rc, SQL_HANDLE_DBC, s.dbc);
    s.sockets.take();
    s.watchdog.setLimit(commandTimeoutSeconds);
    ++s.connection;
    s.open = true;
    check(s.call([&] {
      return SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    }),
          SQL_HANDLE_DBC, s.dbc);
    // Read committed is Oracle's own level; a driver that cannot set it keeps its default.
    s.call([&] {
      return SQLSetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0);
    });
  } catch (...) {
    disconnect();
    throw;
  }
}

std::string OdbcSession::dbmsName() const {
  impl_->ensureConnected();
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  check(impl_->call([&] { return SQLGetInfoW(impl_->dbc, SQL_DBMS_NAME, name, sizeof name, &length); }),
        SQL_HANDLE_DBC, impl_->dbc);
  const size_t chars = std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), sizeof name / sizeof name[0] - 1);
  return fromWide(name, chars);
}

bool OdbcSession::connected() const {
  if (!impl_->open) return false;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (succeeded(SQLGetConnectAttr(impl_->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE) {
    return false;
  }
  return true;
}

void OdbcSession::disconnect() noexcept {
  impl_->statements.clear();  // each frees its handle while the connection is still open
  impl_->close();
}

void OdbcSession::onNotice(std::function<void(const std::string&)> notice) { impl_->notice = std::move(notice); }

std::unique_ptr<Query> OdbcSession::openQuery(const std::string& sql, const std::vector<SqlParameter>& values) {
  impl_->ensureConnected();
  return std::make_unique<OdbcQuery>(*impl_, sql, values);
}

void OdbcSession::execute(const std::string& sql) {
  impl_->ensureConnected();
  Statement statement(*impl_);
  impl_->inTransaction = true;
  impl_->txWrites = true;
  statement.run(sql);
}

void OdbcSession::commit() {
  impl_->ensureConnected();
  if (!impl_->inTransaction) return;
  impl_->endTransaction(SQL_COMMIT);
}

void OdbcSession::rollback() {
  if (!impl_->open || !impl_->inTransaction) return;
  impl_->endTransaction(SQL_ROLLBACK);
}

bool OdbcSession::inTransaction() const { return impl_->inTransaction; }

PreparedStatement& OdbcSession::prepared(const std::string& sql) {
  impl_->ensureConnected();
  return impl_->statements.get(
      sql, impl_->connection, [&] { return std::make_unique<OdbcPrepared>(*impl_, sql); },
      [&] { return impl_->open; });
}

void OdbcSession::forgetRefusedStatements() { impl_->statements.forgetRefusals(); }

}  // namespace integrador
