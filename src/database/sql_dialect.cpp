#include "database/sql_dialect.h"

#include <cstdio>

namespace integrador {

std::string quotedStr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string quotedOrNull(std::string_view text) { return text.empty() ? std::string("null") : quotedStr(text); }

std::string sqlInteger(int64_t value) { return std::to_string(value); }

namespace {

// `v` in `width` digits at least, zeros in front.
std::string digits(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

std::string timeText(const TDateTime& v) {
  return digits(v.hour, 2) + ":" + digits(v.minute, 2) + ":" + digits(v.second, 2);
}

}  // namespace

std::string dateLiteralText(const TDateTime& v, bool oracle) {
  const char* separator = oracle ? "/" : ".";
  return digits(v.day, 2) + separator + digits(v.month, 2) + separator + digits(v.year, 4);
}

std::string dateTimeLiteralText(const TDateTime& v, bool oracle) {
  return dateLiteralText(v, oracle) + " " + timeText(v);
}

std::string dateToSQL(const TDateTime& v, bool oracle) {
  if (oracle) return "TO_DATE(" + quotedStr(dateLiteralText(v, true)) + "," + quotedStr(kOracleDateFormat) + ")";
  return quotedStr(dateLiteralText(v, false));
}

std::string dateTimeToSQL(const TDateTime& v, bool oracle) {
  if (oracle) {
    return "TO_DATE(" + quotedStr(dateTimeLiteralText(v, true)) + "," + quotedStr(kOracleDateTimeFormat) + ")";
  }
  return quotedStr(dateTimeLiteralText(v, false));
}

std::string tableOfSelect(std::string_view sql) {
  for (size_t i = 0; i + 6 <= sql.size(); ++i) {
    if (sql[i] != ' ' || (sql[i + 1] | 0x20) != 'f' || (sql[i + 2] | 0x20) != 'r' || (sql[i + 3] | 0x20) != 'o' ||
        (sql[i + 4] | 0x20) != 'm' || sql[i + 5] != ' ') {
      continue;
    }
    const size_t start = sql.find_first_not_of(' ', i + 6);
    if (start == std::string_view::npos) return {};
    const size_t end = sql.find_first_of(" (", start);
    return std::string(sql.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  }
  return {};
}

std::string adjustTablePrefix(std::string_view sql, int32_t prefixo) {
  std::string_view from, to;
  if (prefixo == 0) {
    from = "TFIS_";
    to = "TOFF_";
  } else if (prefixo == 1) {
    from = "TOFF_";
    to = "TFIS_";
  } else {
    return std::string(sql);
  }
  std::string out;
  out.reserve(sql.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = sql.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(sql.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(sql.substr(pos));
  return out;
}

}  // namespace integrador
