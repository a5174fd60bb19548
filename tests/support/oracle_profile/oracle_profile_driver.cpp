// An ODBC driver for the tests that behaves as Oracle's own ODBC driver documents itself, where
// the program could notice, over the PostgreSQL driver that serves the stand-in database.
//
// Oracle's ODBC driver (11g to 19c) lists among its unsupported features the C data types
// SQL_C_SBIGINT and SQL_C_UBIGINT and the connection attribute SQL_ATTR_LOGIN_TIMEOUT. This
// driver forwards every call to the PostgreSQL driver except that it:
//   - refuses SQL_C_SBIGINT and SQL_C_UBIGINT in SQLBindParameter, SQLBindCol and SQLGetData
//     (SQLSTATE HY003, as a driver answers a C type it does not know);
//   - accepts SQL_ATTR_LOGIN_TIMEOUT and does nothing with it, so a logon waits for as long as
//     the server or the link make it wait;
//   - refuses SQLDisconnect when INTEGRADOR_PROFILE_REFUSE_DISCONNECT says so (see there);
//   - refuses a parameter bound with a national-character SQL type (SQL_WCHAR, SQL_WVARCHAR,
//     SQL_WLONGVARCHAR). Oracle's driver accepts one, but binds it as NCHAR/NVARCHAR2 and then
//     compares a CHAR/VARCHAR2 column with it by converting the column, so no index on that
//     column serves the statement: the tests treat it as the fault it is on Oracle.
// Handles are the wrapped driver's own; the driver manager never looks inside them. A refusal's
// diagnostic is kept per handle until the next call on that handle, and the diagnostic
// functions answer it before asking the wrapped driver. Only functions the wrapped driver has
// are exported (the driver manager calls what a driver exports).
//
// The wrapped driver is INTEGRADOR_WRAPPED_ODBC_DRIVER when set, else the PostgreSQL Unicode
// driver's path found at build time.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

void* wrappedDriver() {
  static void* handle = [] {
    const char* path = std::getenv("INTEGRADOR_WRAPPED_ODBC_DRIVER");
    if (path == nullptr || *path == '\0') path = INTEGRADOR_WRAPPED_ODBC_DRIVER_PATH;
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) std::fprintf(stderr, "oracle profile driver: cannot load %s: %s\n", path, dlerror());
    return h;
  }();
  return handle;
}

template <class F>
F wrapped(const char* name) {
  void* driver = wrappedDriver();
  void* symbol = driver == nullptr ? nullptr : dlsym(driver, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "oracle profile driver: the wrapped driver has no %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

struct Refusal {
  std::string state;
  std::string message;
};

std::mutex mutex;
std::map<SQLHANDLE, Refusal> refusals;
std::set<SQLHDBC> refusedOnce;  // the connections whose disconnect was refused once

void clear(SQLHANDLE handle) {
  std::lock_guard<std::mutex> lock(mutex);
  refusals.erase(handle);
}

SQLRETURN refuse(SQLHANDLE handle, const char* state, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex);
  refusals[handle] = Refusal{state, "[Oracle profile][ODBC] " + message};
  return SQL_ERROR;
}

bool pending(SQLHANDLE handle, Refusal& out) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = refusals.find(handle);
  if (it == refusals.end()) return false;
  out = it->second;
  return true;
}

bool bigIntegerCType(SQLSMALLINT type) { return type == SQL_C_SBIGINT || type == SQL_C_UBIGINT; }

bool nationalSqlType(SQLSMALLINT type) {
  return type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// The refusal of a 64-bit C type, as `stmt`'s diagnostic; `where` ends the message.
SQLRETURN refuseBigInteger(SQLHSTMT stmt, SQLSMALLINT type, const std::string& where) {
  clear(stmt);
  return refuse(stmt, "HY003",
                std::string("Program type out of range: ") + (type == SQL_C_SBIGINT ? "SQL_C_SBIGINT" : "SQL_C_UBIGINT") +
                    " is not supported" + where);
}

// Copies `text` into an application buffer of `capacity` characters (NUL included); the length
// written back is the whole text's.
template <class Char>
SQLRETURN copyText(const std::string& text, Char* out, SQLLEN capacity, SQLLEN* length) {
  if (length != nullptr) *length = static_cast<SQLLEN>(text.size());
  if (out == nullptr || capacity <= 0) return SQL_SUCCESS_WITH_INFO;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
  out[n] = 0;
  return n < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class Char>
SQLRETURN diagRecord(const Refusal& r, SQLSMALLINT record, Char* state, SQLINTEGER* native, Char* message,
                     SQLSMALLINT capacity, SQLSMALLINT* length) {
  if (record != 1) return SQL_NO_DATA;
  if (state != nullptr) copyText(r.state, state, 6, nullptr);
  if (native != nullptr) *native = 0;
  SQLLEN whole = 0;
  const SQLRETURN rc = copyText(r.message, message, capacity, &whole);
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(whole);
  return rc;
}

// SQLGetDiagField for a kept refusal; `bytesPerChar` says how a string field is written.
template <class Char>
SQLRETURN diagField(const Refusal& r, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT bytes,
                    SQLSMALLINT* length) {
  auto text = [&](const std::string& value) {
    SQLLEN whole = 0;
    const SQLRETURN rc = copyText(value, static_cast<Char*>(info), bytes / static_cast<SQLSMALLINT>(sizeof(Char)), &whole);
    if (length != nullptr) *length = static_cast<SQLSMALLINT>(whole * static_cast<SQLLEN>(sizeof(Char)));
    return rc;
  };
  if (record == 0) {
    if (field == SQL_DIAG_NUMBER) {
      if (info != nullptr) *static_cast<SQLINTEGER*>(info) = 1;
      return SQL_SUCCESS;
    }
    if (field == SQL_DIAG_RETURNCODE) {
      if (info != nullptr) *static_cast<SQLRETURN*>(info) = SQL_ERROR;
      return SQL_SUCCESS;
    }
    if (field == SQL_DIAG_ROW_COUNT || field == SQL_DIAG_CURSOR_ROW_COUNT) {
      if (info != nullptr) *static_cast<SQLLEN*>(info) = 0;
      return SQL_SUCCESS;
    }
    return SQL_NO_DATA;
  }
  if (record != 1) return SQL_NO_DATA;
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      return text(r.state);
    case SQL_DIAG_MESSAGE_TEXT:
      return text(r.message);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return text("ISO 9075");
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return text("");
    case SQL_DIAG_NATIVE:
      if (info != nullptr) *static_cast<SQLINTEGER*>(info) = 0;
      return SQL_SUCCESS;
    case SQL_DIAG_ROW_NUMBER:
      if (info != nullptr) *static_cast<SQLLEN*>(info) = SQL_NO_ROW_NUMBER;
      return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
      if (info != nullptr) *static_cast<SQLINTEGER*>(info) = SQL_NO_COLUMN_NUMBER;
      return SQL_SUCCESS;
    default:
      return SQL_ERROR;
  }
}

}  // namespace

// Forwards a call on `handle` to the wrapped driver's function of the same name, after the
// handle's kept refusal (if any) has been dropped, as a new call drops a handle's diagnostics.
#define FORWARD(name, handle, ...) \
  (clear(handle), wrapped<decltype(&name)>(#name)(__VA_ARGS__))

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  return FORWARD(SQLAllocHandle, input, type, input, output);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  return FORWARD(SQLFreeHandle, handle, type, handle);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return FORWARD(SQLSetEnvAttr, env, env, attribute, value, length);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                SQLINTEGER* length) {
  return FORWARD(SQLGetEnvAttr, env, env, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  if (attribute == SQL_ATTR_LOGIN_TIMEOUT) {  // accepted, and without effect
    clear(dbc);
    return SQL_SUCCESS;
  }
  return FORWARD(SQLSetConnectAttr, dbc, dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  if (attribute == SQL_ATTR_LOGIN_TIMEOUT) {
    clear(dbc);
    return SQL_SUCCESS;
  }
  return FORWARD(SQLSetConnectAttrW, dbc, dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                    SQLINTEGER* length) {
  return FORWARD(SQLGetConnectAttr, dbc, dbc, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                     SQLINTEGER* length) {
  return FORWARD(SQLGetConnectAttrW, dbc, dbc, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT capacity, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  return FORWARD(SQLDriverConnectW, dbc, dbc, window, in, inLength, out, capacity, outLength, completion);
}

// INTEGRADOR_PROFILE_REFUSE_DISCONNECT makes this driver refuse SQLDisconnect as a driver does
// that still holds a transaction: "once" refuses the first call on a connection, "always" every
// call (the tests of what the program does when a disconnect fails).

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  const char* refuseMode = std::getenv("INTEGRADOR_PROFILE_REFUSE_DISCONNECT");
  const std::string mode = refuseMode == nullptr ? "" : refuseMode;
  bool refuseNow = mode == "always";
  if (mode == "once") {
    std::lock_guard<std::mutex> lock(mutex);
    refuseNow = refusedOnce.insert(dbc).second;
  }
  if (refuseNow) {
    clear(dbc);
    return refuse(dbc, "25000", "Invalid transaction state: the connection holds a transaction");
  }
  return FORWARD(SQLDisconnect, dbc, dbc);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                              SQLSMALLINT* length) {
  return FORWARD(SQLGetInfoW, dbc, dbc, type, value, capacity, length);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                             SQLSMALLINT* length) {
  return FORWARD(SQLGetInfo, dbc, dbc, type, value, capacity, length);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  return FORWARD(SQLEndTran, handle, type, handle, completion);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return FORWARD(SQLExecDirectW, stmt, stmt, text, length);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return FORWARD(SQLPrepareW, stmt, stmt, text, length);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) { return FORWARD(SQLNumParams, stmt, stmt, count); }

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value,
                                   SQLLEN capacity, SQLLEN* indicator) {
  if (bigIntegerCType(cType)) return refuseBigInteger(stmt, cType, " (parameter " + std::to_string(number) + ")");
  if (nationalSqlType(sqlType)) {
    clear(stmt);
    return refuse(stmt, "HY000",
                  "parameter " + std::to_string(number) +
                      " bound with a national-character SQL type: Oracle binds it as NCHAR/NVARCHAR2 and compares "
                      "a CHAR/VARCHAR2 column with it by converting the column, which no index serves");
  }
  return FORWARD(SQLBindParameter, stmt, stmt, number, io, cType, sqlType, size, digits, value, capacity, indicator);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) { return FORWARD(SQLExecute, stmt, stmt); }

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  return FORWARD(SQLNumResultCols, stmt, stmt, count);
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT capacity,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
  return FORWARD(SQLDescribeColW, stmt, stmt, column, name, capacity, nameLength, type, size, digits, nullable);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* number) {
  return FORWARD(SQLColAttributeW, stmt, stmt, column, field, text, capacity, length, number);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN capacity, SQLLEN* indicator) {
  if (bigIntegerCType(cType)) return refuseBigInteger(stmt, cType, "");
  return FORWARD(SQLBindCol, stmt, stmt, column, cType, value, capacity, indicator);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) { return FORWARD(SQLFetch, stmt, stmt); }

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN capacity, SQLLEN* indicator) {
  if (bigIntegerCType(cType)) return refuseBigInteger(stmt, cType, "");
  return FORWARD(SQLGetData, stmt, stmt, column, cType, value, capacity, indicator);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) { return FORWARD(SQLRowCount, stmt, stmt, count); }

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) { return FORWARD(SQLMoreResults, stmt, stmt); }

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) { return FORWARD(SQLCloseCursor, stmt, stmt); }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) { return FORWARD(SQLFreeStmt, stmt, stmt, option); }

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) { return FORWARD(SQLCancel, stmt, stmt); }

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return FORWARD(SQLSetStmtAttrW, stmt, stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return FORWARD(SQLSetStmtAttr, stmt, stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                  SQLINTEGER* length) {
  return FORWARD(SQLGetStmtAttrW, stmt, stmt, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                                 SQLINTEGER* length) {
  return FORWARD(SQLGetStmtAttr, stmt, stmt, attribute, value, capacity, length);
}

// The diagnostics: a kept refusal first, else the wrapped driver's own (left as they are).

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length) {
  Refusal r;
  if (pending(handle, r)) return diagRecord(r, record, state, native, message, capacity, length);
  return wrapped<decltype(&SQLGetDiagRecW)>("SQLGetDiagRecW")(type, handle, record, state, native, message, capacity,
                                                               length);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity, SQLSMALLINT* length) {
  Refusal r;
  if (pending(handle, r)) return diagRecord(r, record, state, native, message, capacity, length);
  return wrapped<decltype(&SQLGetDiagRec)>("SQLGetDiagRec")(type, handle, record, state, native, message, capacity,
                                                             length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                   SQLPOINTER info, SQLSMALLINT capacity, SQLSMALLINT* length) {
  Refusal r;
  if (pending(handle, r)) return diagField<SQLWCHAR>(r, record, field, info, capacity, length);
  return wrapped<decltype(&SQLGetDiagFieldW)>("SQLGetDiagFieldW")(type, handle, record, field, info, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER info, SQLSMALLINT capacity, SQLSMALLINT* length) {
  Refusal r;
  if (pending(handle, r)) return diagField<SQLCHAR>(r, record, field, info, capacity, length);
  return wrapped<decltype(&SQLGetDiagField)>("SQLGetDiagField")(type, handle, record, field, info, capacity, length);
}

}  // extern "C"
