#include "database/firebird_session.h"

#include <ibase.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/ascii_text.h"
#include "database/call_watchdog.h"
#include "database/firebird_client.h"
#include "database/prepared_statements.h"
#include "database/value_text.h"

namespace integrador {

namespace {

// Only reached once a connection was asked for, when the library is loaded or its absence thrown.
const FirebirdClient& fb() { return firebirdClient(); }

std::string statusText(const ISC_STATUS* status) {
  std::string text;
  char line[1024];
  const ISC_STATUS* cursor = status;
  while (fb().interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text.empty() ? std::string("Firebird error") : text;
}

bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

void check(const ISC_STATUS* status) {
  if (failed(status)) throw DatabaseError(statusText(status));
}

// Database parameter buffer: one tag, a one-byte length, the bytes.
class Dpb {
 public:
  Dpb() { bytes_.push_back(isc_dpb_version1); }
  void addString(char tag, const std::string& value) {
    if (value.size() > 255) throw DatabaseError("connection parameter too long");
    bytes_.push_back(tag);
    bytes_.push_back(static_cast<char>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  void addInt(char tag, int32_t value) {
    bytes_.push_back(tag);
    bytes_.push_back(4);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  const char* data() const { return bytes_.data(); }
  short size() const { return static_cast<short>(bytes_.size()); }

 private:
  std::vector<char> bytes_;
};

constexpr unsigned short kDialect = 1;

// Read-committed, no-wait, read-write: the back office's own transaction settings.
const char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_nowait};

TDateTime fromIscTimestamp(const ISC_TIMESTAMP& ts) {
  std::tm t{};
  fb().decode_timestamp(const_cast<ISC_TIMESTAMP*>(&ts), &t);
  TDateTime v = fromTm(t);
  v.millisecond = static_cast<int>((ts.timestamp_time % 10000) / 10);
  return v;
}

}  // namespace

struct FirebirdSession::Impl {
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  std::string database;
  int openQueries = 0;
  bool txWrites = false;  // the open transaction ran a statement (only commit or rollback ends it)
  uint64_t connection = 0;  // serial of the open connection: a query of an earlier one owns nothing
  bool embedded = false;
  PreparedStatements statements;  // of this connection (dropped before its detach; others at their next lookup)
  // The handle the watchdog cancels: set while the connection is open, never during a call.
  isc_db_handle watched = 0;
  // Last member: destroyed first, so its thread is gone before the rest.
  CallWatchdog watchdog{[this] { cancelRunningCall(); }};

  // From the watchdog's thread, while a call waits: fb_cancel_abort closes the client side of a
  // server connection, which ends a wait on a server or link that no longer answers. The
  // embedded engine has no link to close: there the running statement is cancelled.
  void cancelRunningCall() noexcept {
    ISC_STATUS_ARRAY status;
    if (embedded || fb().cancel_operation(status, &watched, fb_cancel_abort) != 0) {
      fb().cancel_operation(status, &watched, fb_cancel_raise);
    }
  }

  // Runs one client-library call that may wait on the server and returns its result. When the
  // watchdog had to end it, the connection is dropped and the time-out thrown instead.
  template <class Call>
  ISC_STATUS call(Call&& c) {
    ISC_STATUS result = 0;
    if (watchdog.run([&] { result = c(); })) {
      dropConnection();
      throw DatabaseError(noAnswerMessage(watchdog.limitSeconds()));
    }
    return result;
  }

  // A call that reports into a status vector, run as `call` runs it; a failure it reports is thrown.
  template <class Call>
  ISC_STATUS checked(Call&& c) {
    ISC_STATUS_ARRAY status;
    const ISC_STATUS result = call([&] { return c(status); });
    check(status);
    return result;
  }

  // The same for the calls that report nothing (endings, releases): false when it was ended.
  template <class Call>
  bool quietCall(Call&& c) noexcept {
    if (!watchdog.run([&] { c(); })) return true;
    dropConnection();
    return false;
  }

  // Forgets the connection after the watchdog closed it: its transaction is undone by the
  // server when it sees the connection go, and the detach only releases the client's handles
  // (the link is closed, so it cannot wait).
  void dropConnection() noexcept {
    ISC_STATUS_ARRAY status;
    if (tr != 0) fb().rollback_transaction(status, &tr);
    if (db != 0) fb().detach_database(status, &db);
    forget();
  }

  void forget() noexcept {
    tr = 0;
    db = 0;
    watched = 0;
    txWrites = false;
    openQueries = 0;
  }

  bool owns(uint64_t queryConnection) const { return db != 0 && queryConnection == connection; }

  void ensureConnected() const {
    if (db == 0) throw DatabaseError("Firebird database is not connected");
  }

  void ensureTransaction() {
    ensureConnected();
    if (tr != 0) return;
    checked([&](ISC_STATUS* status) {
      return fb().start_transaction(status, &tr, 1, &db, static_cast<unsigned short>(sizeof kTpb), kTpb);
    });
    txWrites = false;
  }

  // Ends the transaction without reporting: commit, else roll back, else forget the handle
  // (the server rolls it back when the connection goes).
  void endTransactionQuietly(bool commitFirst) noexcept {
    if (tr == 0) return;
    ISC_STATUS_ARRAY status;
    bool committed = false;
    if (commitFirst && !quietCall([&] { committed = fb().commit_transaction(status, &tr) == 0; })) return;
    if (!committed && !quietCall([&] { fb().rollback_transaction(status, &tr); })) return;
    tr = 0;
    txWrites = false;
  }

  // Allocates `stmt` on the connection and prepares `sql` in the open transaction.
  void prepareStatement(isc_stmt_handle& stmt, const std::string& sql) {
    if (sql.find('\0') != std::string::npos) throw DatabaseError("SQL text holds a NUL character");
    checked([&](ISC_STATUS* status) { return fb().dsql_allocate_statement(status, &db, &stmt); });
    checked([&](ISC_STATUS* status) {
      return fb().dsql_prepare(status, &tr, &stmt, 0, sql.c_str(), kDialect, nullptr);
    });
  }

  // Frees a statement of the open connection; false when the time-out ended the call (and the
  // connection with it).
  bool freeStatement(isc_stmt_handle& stmt) noexcept {
    return quietCall([&] {
      ISC_STATUS_ARRAY status;
      fb().dsql_free_statement(status, &stmt, DSQL_drop);
    });
  }

  // A transaction that only served queries ends when its last query closes, so no reader keeps
  // a transaction open between cycles.
  void queryClosed() noexcept {
    if (openQueries > 0) --openQueries;
    if (openQueries == 0 && !txWrites) endTransactionQuietly(true);
  }
};

namespace {

// Descriptors of the client library: an XSQLDA of `count` variables, zeroed (none, a null
// pointer, until the first allocate).
class Descriptor {
 public:
  void allocate(short count) {
    const size_t bytes = XSQLDA_LENGTH(count);
    storage_ = std::make_unique<std::max_align_t[]>(bytes / sizeof(std::max_align_t) + 1);
    std::memset(storage_.get(), 0, bytes);
    get()->version = SQLDA_VERSION1;
    get()->sqln = count;
  }
  XSQLDA* get() const { return reinterpret_cast<XSQLDA*>(storage_.get()); }

  // Fills the descriptor by `describe(status, sqlda)` (a statement's columns or its markers),
  // made larger and asked again when one variable was not room enough. Throws DatabaseError.
  template <class Describe>
  void describe(FirebirdSession::Impl& session, Describe&& describe) {
    allocate(1);
    session.checked([&](ISC_STATUS* status) { return describe(status, get()); });
    if (get()->sqld <= get()->sqln) return;
    allocate(get()->sqld);
    session.checked([&](ISC_STATUS* status) { return describe(status, get()); });
  }

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
};

// The connection's character set (UTF8, see open): texts bound in it are transliterated by the
// server into each column's own character set, as the literals of a statement's text are.
constexpr short kUtf8CharacterSet = 4;
// The longest text a VARCHAR parameter carries (the length prefix is a short).
constexpr size_t kLongestText = 32764;

// The parameter markers of a prepared statement and the values bound to them: each value in the
// input descriptor as the kind it is, which the server converts to its place's type as it would
// a literal. The buffers stay with the object until the next bind.
class Inputs {
 public:
  // Reads the markers of the prepared `stmt`.
  void describe(FirebirdSession::Impl& session, isc_stmt_handle& stmt) {
    descriptor_.describe(session, [&](ISC_STATUS* status, XSQLDA* da) {
      return fb().dsql_describe_bind(status, &stmt, kDialect, da);
    });
    count_ = static_cast<size_t>(get()->sqld);
  }

  void bind(const std::vector<SqlParameter>& values) {
    if (values.size() != count_) {
      throw DatabaseError("the statement takes " + std::to_string(count_) + " values, " +
                          std::to_string(values.size()) + " given");
    }
    integers_.assign(values.size(), 0);
    nulls_.assign(values.size(), 0);
    texts_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const SqlParameter& value = values[i];
      XSQLVAR& v = get()->sqlvar[i];
      v.sqlscale = 0;
      v.sqlind = &nulls_[i];
      switch (value.kind) {
        case SqlParameter::Kind::Integer:
          integers_[i] = value.integer;
          v.sqltype = SQL_INT64 | 1;
          v.sqlsubtype = 0;
          v.sqllen = sizeof(ISC_INT64);
          v.sqldata = reinterpret_cast<char*>(&integers_[i]);
          break;
        case SqlParameter::Kind::Text:
        case SqlParameter::Kind::Null: {
          const std::string& text = value.text;
          if (text.size() > kLongestText) throw DatabaseError("text value longer than " + std::to_string(kLongestText));
          if (text.find('\0') != std::string::npos) throw DatabaseError("text value holds a NUL character");
          std::string& buffer = texts_[i];
          const auto length = static_cast<unsigned short>(text.size());
          buffer.assign(sizeof length, '\0');
          std::memcpy(buffer.data(), &length, sizeof length);
          buffer += text;
          v.sqltype = SQL_VARYING | 1;
          v.sqlsubtype = kUtf8CharacterSet;
          v.sqllen = static_cast<ISC_SHORT>(text.size());
          v.sqldata = buffer.data();
          if (value.kind == SqlParameter::Kind::Null) nulls_[i] = -1;
          break;
        }
      }
    }
  }

  XSQLDA* get() const { return descriptor_.get(); }

 private:
  Descriptor descriptor_;
  size_t count_ = 0;
  std::vector<ISC_INT64> integers_;
  std::vector<short> nulls_;
  std::vector<std::string> texts_;
};

class FirebirdQuery final : public Query {
 public:
  FirebirdQuery(FirebirdSession::Impl& session, const std::string& sql, const std::vector<SqlParameter>& values)
      : session_(session), connection_(session.connection) {
    session_.ensureTransaction();
    ++session_.openQueries;
    try {
      prepareAndExecute(sql, values);
    } catch (...) {
      release();
      throw;
    }
  }

  ~FirebirdQuery() override { release(); }

  bool eof() const override { return eof_; }

  void next() override {
    if (eof_) return;
    fetch();
  }

  int32_t asInteger(std::string_view column) const override {
    const XSQLVAR* v = current(column);
    if (v == nullptr) return 0;
    const short type = static_cast<short>(v->sqltype & ~1);
    switch (type) {
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
        return static_cast<int32_t>(std::llround(scaled(v)));
      case SQL_FLOAT:
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
        return static_cast<int32_t>(std::llround(floating(v)));
      case SQL_BOOLEAN:
        return *reinterpret_cast<const unsigned char*>(v->sqldata) != 0 ? 1 : 0;
      case SQL_TEXT:
      case SQL_VARYING: {
        int32_t out = 0;
        const std::string s = text(v);
        if (!parseIntegerText(s, out)) throw DatabaseError("'" + s + "' is not a valid integer value");
        return out;
      }
      default:
        throw DatabaseError("column " + std::string(column) + " cannot be read as an integer");
    }
  }

  std::string asString(std::string_view column) const override {
    const XSQLVAR* v = current(column);
    if (v == nullptr) return {};
    const short type = static_cast<short>(v->sqltype & ~1);
    switch (type) {
      case SQL_TEXT:
      case SQL_VARYING:
        return text(v);
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
        return scaledIntegerText(integer(v), -v->sqlscale);
      case SQL_FLOAT:
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
        return floatText(floating(v));
      case SQL_BOOLEAN:
        return *reinterpret_cast<const unsigned char*>(v->sqldata) != 0 ? "True" : "False";
      case SQL_TIMESTAMP:
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIME:
        return dateTimeText(dateTime(v));
      default:
        throw DatabaseError("column " + std::string(column) + " cannot be read as text");
    }
  }

  TDateTime asDateTime(std::string_view column) const override {
    const XSQLVAR* v = current(column);
    if (v == nullptr) return kZeroDateTime;
    const short type = static_cast<short>(v->sqltype & ~1);
    if (type == SQL_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TYPE_TIME) return dateTime(v);
    throw DatabaseError("column " + std::string(column) + " cannot be read as a date-time");
  }

 private:
  void prepareAndExecute(const std::string& sql, const std::vector<SqlParameter>& values) {
    session_.prepareStatement(stmt_, sql);
    descriptor_.describe(session_, [&](ISC_STATUS* described, XSQLDA* da) {
      return fb().dsql_describe(described, &stmt_, kDialect, da);
    });
    bindBuffers();
    XSQLDA* in = nullptr;
    if (!values.empty()) {
      inputs_.describe(session_, stmt_);
      inputs_.bind(values);
      in = inputs_.get();
    }
    session_.checked([&](ISC_STATUS* status) { return fb().dsql_execute(status, &session_.tr, &stmt_, kDialect, in); });
    if (sqlda()->sqld == 0) {
      eof_ = true;  // a statement without a result set
      return;
    }
    fetch();
  }

  XSQLDA* sqlda() const { return descriptor_.get(); }

  // One buffer for all columns: each value at an 8-byte boundary, then its null indicator.
  void bindBuffers() {
    XSQLDA* da = sqlda();
    std::vector<size_t> offsets;
    size_t total = 0;
    const auto length = [](const XSQLVAR& v) {
      return static_cast<size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? sizeof(short) : 0);
    };
    for (short i = 0; i < da->sqld; ++i) {
      total = (total + 7) & ~size_t{7};
      offsets.push_back(total);
      total += length(da->sqlvar[i]);
      total = (total + 7) & ~size_t{7};
      total += sizeof(short);
    }
    buffer_.assign(total / sizeof(std::max_align_t) + 1, std::max_align_t{});
    char* base = reinterpret_cast<char*>(buffer_.data());
    for (short i = 0; i < da->sqld; ++i) {
      XSQLVAR& v = da->sqlvar[i];
      v.sqldata = base + offsets[static_cast<size_t>(i)];
      const size_t ind = (offsets[static_cast<size_t>(i)] + length(v) + 7) & ~size_t{7};
      v.sqlind = reinterpret_cast<short*>(base + ind);
      *v.sqlind = 0;
    }
  }

  void fetch() {
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = session_.call([&] { return fb().dsql_fetch(status, &stmt_, kDialect, sqlda()); });
    if (rc == 100) {
      eof_ = true;
      return;
    }
    check(status);
    eof_ = false;
  }

  // The column's value on the current row, or null when there is none (null value, or eof).
  const XSQLVAR* current(std::string_view column) const {
    const XSQLDA* da = sqlda();
    for (short i = 0; da != nullptr && i < da->sqld; ++i) {
      const XSQLVAR& v = da->sqlvar[i];
      if (!sameTextAscii(std::string_view(v.aliasname, static_cast<size_t>(v.aliasname_length)), column)) continue;
      if (eof_) return nullptr;
      if ((v.sqltype & 1) != 0 && *v.sqlind < 0) return nullptr;
      return &v;
    }
    throw DatabaseError("Field '" + std::string(column) + "' not found");
  }

  static int64_t integer(const XSQLVAR* v) {
    switch (v->sqltype & ~1) {
      case SQL_SHORT: return *reinterpret_cast<const short*>(v->sqldata);
      case SQL_LONG: return *reinterpret_cast<const ISC_LONG*>(v->sqldata);
      default: return *reinterpret_cast<const ISC_INT64*>(v->sqldata);
    }
  }

  static double scaled(const XSQLVAR* v) {
    return static_cast<double>(integer(v)) * std::pow(10.0, v->sqlscale);
  }

  static double floating(const XSQLVAR* v) {
    if ((v->sqltype & ~1) == SQL_FLOAT) return *reinterpret_cast<const float*>(v->sqldata);
    return *reinterpret_cast<const double*>(v->sqldata);
  }

  static std::string text(const XSQLVAR* v) {
    if ((v->sqltype & ~1) == SQL_VARYING) {
      const short len = *reinterpret_cast<const short*>(v->sqldata);
      return std::string(v->sqldata + sizeof(short), static_cast<size_t>(len));
    }
    std::string s(v->sqldata, static_cast<size_t>(v->sqllen));
    while (!s.empty() && s.back() == ' ') s.pop_back();  // CHAR columns come padded
    return s;
  }

  static TDateTime dateTime(const XSQLVAR* v) {
    switch (v->sqltype & ~1) {
      case SQL_TIMESTAMP:
        return fromIscTimestamp(*reinterpret_cast<const ISC_TIMESTAMP*>(v->sqldata));
      case SQL_TYPE_DATE: {
        ISC_TIMESTAMP ts{*reinterpret_cast<const ISC_DATE*>(v->sqldata), 0};
        return fromIscTimestamp(ts);
      }
      default: {
        std::tm t{};
        fb().decode_sql_time(const_cast<ISC_TIME*>(reinterpret_cast<const ISC_TIME*>(v->sqldata)), &t);
        TDateTime out = kZeroDateTime;
        out.hour = t.tm_hour;
        out.minute = t.tm_min;
        out.second = t.tm_sec;
        out.millisecond = static_cast<int>((*reinterpret_cast<const ISC_TIME*>(v->sqldata) % 10000) / 10);
        return out;
      }
    }
  }

  // A query whose connection has gone (closed, dropped after a time-out, reopened) has nothing
  // left to free nor a transaction to end: the detach released its handles.
  void release() noexcept {
    if (released_) return;
    released_ = true;
    if (!session_.owns(connection_)) return;
    if (stmt_ != 0 && !session_.freeStatement(stmt_)) return;
    stmt_ = 0;
    session_.queryClosed();
  }

  FirebirdSession::Impl& session_;
  const uint64_t connection_;
  isc_stmt_handle stmt_ = 0;
  Descriptor descriptor_;
  Inputs inputs_;
  std::vector<std::max_align_t> buffer_;
  bool eof_ = true;
  bool released_ = false;
};

class FirebirdPrepared final : public PreparedStatement {
 public:
  FirebirdPrepared(FirebirdSession::Impl& session, const std::string& sql)
      : session_(session), connection_(session.connection) {
    // Preparing needs a transaction; one that serves nothing else ends as a query's does.
    session_.ensureTransaction();
    ++session_.openQueries;
    try {
      session_.prepareStatement(stmt_, sql);
      inputs_.describe(session_, stmt_);
      // The one value queryInteger reads: the first column, converted by the server to 64 bits.
      output_.allocate(1);
      output_.get()->sqld = 1;
      XSQLVAR& out = output_.get()->sqlvar[0];
      out.sqltype = SQL_INT64 | 1;
      out.sqllen = sizeof(ISC_INT64);
      out.sqldata = reinterpret_cast<char*>(&result_);
      out.sqlind = &resultNull_;
    } catch (...) {
      release();
      session_.queryClosed();
      throw;
    }
    session_.queryClosed();
  }

  ~FirebirdPrepared() override { release(); }

  void execute(const std::vector<SqlParameter>& values) override {
    ensureCurrent();
    inputs_.bind(values);
    session_.ensureTransaction();
    session_.txWrites = true;
    session_.checked(
        [&](ISC_STATUS* status) { return fb().dsql_execute(status, &session_.tr, &stmt_, kDialect, inputs_.get()); });
  }

  int64_t executeReturningInteger(const std::vector<SqlParameter>& values) override { return singleton(values, true); }
  int64_t queryInteger(const std::vector<SqlParameter>& values) override { return singleton(values, false); }

 private:
  // Runs the statement with an output descriptor, so it runs as a singleton: executed and its
  // row fetched in one request, no cursor left open. A reading run's transaction ends as a
  // query's does; a writing one's stays for the commit.
  int64_t singleton(const std::vector<SqlParameter>& values, bool writes) {
    ensureCurrent();
    inputs_.bind(values);
    session_.ensureTransaction();
    if (writes) session_.txWrites = true;
    ++session_.openQueries;
    struct Closed {
      FirebirdSession::Impl& session;
      ~Closed() { session.queryClosed(); }
    } closed{session_};
    session_.checked([&](ISC_STATUS* status) {
      return fb().dsql_execute2(status, &session_.tr, &stmt_, kDialect, inputs_.get(), output_.get());
    });
    return resultNull_ < 0 ? 0 : result_;
  }

  void ensureCurrent() const {
    if (!session_.owns(connection_) || stmt_ == 0) throw DatabaseError("Firebird database is not connected");
  }

  // A statement whose connection has gone has nothing left to free: the detach released it.
  void release() noexcept {
    if (stmt_ == 0 || !session_.owns(connection_)) return;
    session_.freeStatement(stmt_);
    stmt_ = 0;
  }

  FirebirdSession::Impl& session_;
  const uint64_t connection_;
  isc_stmt_handle stmt_ = 0;
  Inputs inputs_;
  Descriptor output_;
  ISC_INT64 result_ = 0;
  short resultNull_ = 0;
};

}  // namespace

FirebirdSession::FirebirdSession() : impl_(std::make_unique<Impl>()) {}

FirebirdSession::~FirebirdSession() {
  disconnect();
  impl_->statements.clear();
}

void FirebirdSession::open(const FirebirdLogin& login) {
  disconnect();
  impl_->database = login.database;
  Dpb dpb;
  dpb.addString(isc_dpb_user_name, login.user);
  dpb.addString(isc_dpb_password, login.password);
  dpb.addString(isc_dpb_lc_ctype, "UTF8");
  dpb.addInt(isc_dpb_sql_dialect, kDialect);
  dpb.addInt(isc_dpb_connect_timeout, login.connectTimeoutSeconds);
  // Only the engine plugin for a local file, only the network for a server: an embedded open
  // never reaches a local server, and a server target never falls back to a local file.
  dpb.addString(isc_dpb_config, login.embedded ? "Providers=Engine12" : "Providers=Remote");
  ISC_STATUS_ARRAY status;
  isc_db_handle db = 0;
  fb().attach_database(status, 0, login.database.c_str(), &db, dpb.size(), dpb.data());
  check(status);
  impl_->db = db;
  impl_->watched = db;
  impl_->embedded = login.embedded;
  impl_->watchdog.setLimit(login.commandTimeoutSeconds);
  ++impl_->connection;
}

const std::string& FirebirdSession::database() const { return impl_->database; }

bool FirebirdSession::connected() const { return impl_->db != 0; }

void FirebirdSession::disconnect() noexcept {
  Impl& s = *impl_;
  if (s.db == 0) return;
  // The prepared statements are dropped while the connection is still there: the client library
  // keeps a few hundred octets for every statement handle a detach finds still allocated, for the
  // life of the process, and a service connects once a cycle for months. (A connection dropped
  // after a time-out leaves its statements to the detach: that costs the same, once per time-out.)
  s.statements.clear();
  s.endTransactionQuietly(false);
  if (s.db == 0) return;  // the server did not answer the rollback: the connection was dropped
  ISC_STATUS_ARRAY status;
  s.quietCall([&] { fb().detach_database(status, &s.db); });
  s.forget();
}

std::unique_ptr<Query> FirebirdSession::openQuery(const std::string& sql, const std::vector<SqlParameter>& values) {
  return std::make_unique<FirebirdQuery>(*impl_, sql, values);
}

void FirebirdSession::execute(const std::string& sql) {
  if (sql.find('\0') != std::string::npos) throw DatabaseError("SQL text holds a NUL character");
  impl_->ensureTransaction();
  impl_->txWrites = true;
  impl_->checked([&](ISC_STATUS* status) {
    return fb().dsql_execute_immediate(status, &impl_->db, &impl_->tr, 0, sql.c_str(), kDialect, nullptr);
  });
}

void FirebirdSession::commit() {
  impl_->ensureConnected();
  if (impl_->tr == 0) return;
  impl_->checked([&](ISC_STATUS* status) { return fb().commit_transaction(status, &impl_->tr); });
  impl_->tr = 0;
  impl_->txWrites = false;
}

void FirebirdSession::rollback() {
  if (impl_->tr == 0) return;
  ISC_STATUS_ARRAY status;
  impl_->call([&] { return fb().rollback_transaction(status, &impl_->tr); });
  // A failed rollback (lost connection) still ends the transaction as far as this side goes:
  // the server undoes it when the connection closes.
  impl_->tr = 0;
  impl_->txWrites = false;
  check(status);
}

bool FirebirdSession::inTransaction() const { return impl_->tr != 0; }

PreparedStatement& FirebirdSession::prepared(const std::string& sql) {
  impl_->ensureConnected();
  return impl_->statements.get(
      sql, impl_->connection, [&] { return std::make_unique<FirebirdPrepared>(*impl_, sql); },
      [&] { return impl_->db != 0; });
}

void FirebirdSession::forgetRefusedStatements() { impl_->statements.forgetRefusals(); }

std::unique_ptr<FirebirdDatabase> makeFirebirdSession() { return std::make_unique<FirebirdSession>(); }

}  // namespace integrador
