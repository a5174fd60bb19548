/*
 * Turns a logon's connection template into an ODBC connection string and logs on through an
 * OdbcSession. Each attribute value has its placeholders replaced by the logon's fields, and the
 * value is braced only when a substituted field could end or open an attribute. On an Oracle
 * server the logon then sets the NLS date settings and commits. Any DatabaseError during logon
 * disconnects the session and is thrown again with the password masked.
 */
#include "database/oracle_session.h"

#include "common/ascii_text.h"
#include "database/sql_dialect.h"

namespace integrador {

namespace {

bool needsBraces(const std::string& value) {
  if (value.find_first_of(";{}") != std::string::npos) return true;
  return !value.empty() && (value.front() == ' ' || value.back() == ' ');
}

std::string braced(const std::string& value) {
  std::string out = "{";
  for (const char c : value) {
    out += c;
    // A closing brace is doubled inside the braced form, so "a}b" becomes "{a}}b}".
    if (c == '}') out += '}';
  }
  return out + "}";
}

// Replaces the placeholders of one attribute value; tells whether any was there and whether a
// substituted value needs the braced form.
std::string substitute(const std::string& text, const OracleLogon& logon, bool& hadPlaceholder, bool& unsafe) {
  const std::pair<const char*, const std::string*> names[] = {{"{host}", &logon.host},
                                                              {"{port}", &logon.port},
                                                              {"{instance}", &logon.instance},
                                                              {"{user}", &logon.user},
                                                              {"{password}", &logon.password}};
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    for (const auto& [name, value] : names) {
      const std::string_view n(name);
      // Names are tried in array order at each position; text such as "{x}" that matches no name
      // is copied one character at a time.
      if (text.compare(i, n.size(), n) == 0) {
        out += *value;
        hadPlaceholder = true;
        unsafe = unsafe || needsBraces(*value);
        i += n.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

// Drivers do not echo passwords, but a message is logged: a password that happens to appear in
// it is masked. (A secret under four characters would mask ordinary words, so it is left.)
std::string withoutSecret(std::string text, const std::string& secret) {
  if (secret.size() < 4) return text;
  // The search resumes at at + 3, just past the inserted "***", so masked text is never searched
  // again.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace

std::string buildOdbcConnectionString(const std::string& connectionTemplate, const OracleLogon& logon) {
  std::string out;
  size_t start = 0;
  // The `<=` lets an empty template, or one ending in ';', still yield a last empty attribute:
  // "A=1;" gives "A=1", then ';', then "", so the output is "A=1;".
  while (start <= connectionTemplate.size()) {
    size_t end = connectionTemplate.find(';', start);
    if (end == std::string::npos) end = connectionTemplate.size();
    const std::string attribute = connectionTemplate.substr(start, end - start);
    const size_t eq = attribute.find('=');
    // An attribute without '=' is copied unchanged, with no substitution.
    if (eq == std::string::npos) {
      out += attribute;
    } else {
      bool hadPlaceholder = false, unsafe = false;
      const std::string value = substitute(attribute.substr(eq + 1), logon, hadPlaceholder, unsafe);
      out += attribute.substr(0, eq + 1);
      // Only values produced by a placeholder are braced. With password "a;b", "PWD={password}"
      // becomes "PWD={a;b}".
      out += (hadPlaceholder && unsafe) ? braced(value) : value;
    }
    if (end == connectionTemplate.size()) break;
    out += ';';
    start = end + 1;
  }
  return out;
}

void OdbcOracleSession::logon(const OracleLogon& logon) {
  odbc_.disconnect();
  // Reset before connecting, so a failed logon does not keep the previous server's flag.
  serverIsOracle_ = false;
  try {
    odbc_.open(buildOdbcConnectionString(logon.connectionTemplate, logon), logon.loginTimeoutSeconds,
               logon.commandTimeoutSeconds);
    const std::string dbms = odbc_.dbmsName();
    // If the name is shorter than six characters, substr yields the whole name, so "Ora" does not
    // match.
    serverIsOracle_ = sameTextAscii(std::string_view(dbms).substr(0, 6), "ORACLE");
    if (serverIsOracle_) {
      if (!logon.dateFormat.empty()) {
        odbc_.execute("ALTER SESSION SET NLS_DATE_FORMAT = " + quotedStr(logon.dateFormat));
      }
      if (!logon.dateLanguage.empty()) {
        odbc_.execute("ALTER SESSION SET NLS_DATE_LANGUAGE = " + quotedStr(logon.dateLanguage));
      }
      // Auto-commit is off, so this ends the transaction the ALTER SESSION statements opened.
      odbc_.commit();
    }
  } catch (const DatabaseError& e) {
    odbc_.disconnect();
    throw DatabaseError(withoutSecret(e.what(), logon.password));
  }
}

std::unique_ptr<OracleSession> makeOracleSession() { return std::make_unique<OdbcOracleSession>(); }

}  // namespace integrador
