#include "database/value_text.h"

#include <cstdio>
#include <cstdlib>

#include "common/ascii_text.h"
#include "common/decimal_text.h"

namespace integrador {

bool parseIntegerText(const std::string& text, int32_t& out) { return parseDecimalInt32(trimBlanks(text), out); }

std::string scaledIntegerText(int64_t value, int scale) {
  if (scale <= 0) return std::to_string(value);
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0ULL - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  const size_t places = static_cast<size_t>(scale);
  const std::string padded =
      digits.size() <= places ? std::string(places + 1 - digits.size(), '0') + digits : digits;
  const size_t point = padded.size() - places;
  return (negative ? "-" : "") + padded.substr(0, point) + "." + padded.substr(point);
}

std::string floatText(double value) {
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  return buf;
}

std::string dateTimeText(const TDateTime& v) {
  char buf[40];
  if (v.hour == 0 && v.minute == 0 && v.second == 0 && v.millisecond == 0) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", v.day, v.month, v.year);
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", v.day, v.month, v.year, v.hour, v.minute,
                  v.second);
  }
  return buf;
}

bool parseIsoDateTime(const std::string& text, TDateTime& out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, consumed = 0;
  TDateTime v = kZeroDateTime;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed) == 3) {
    v = makeDate(y, mo, d);
    const char* rest = text.c_str() + consumed;
    if (*rest == ' ' || *rest == 'T') {
      int more = 0;
      if (std::sscanf(rest + 1, "%2d:%2d:%2d%n", &h, &mi, &s, &more) != 3) return false;
      v.hour = h;
      v.minute = mi;
      v.second = s;
      rest += 1 + more;
    }
    if (*rest == '.') {
      int ms = 0, digits = 0;
      for (++rest; *rest >= '0' && *rest <= '9'; ++rest, ++digits) {
        if (digits < 3) ms = ms * 10 + (*rest - '0');
      }
      for (; digits < 3; ++digits) ms *= 10;
      v.millisecond = ms;
    }
    if (*rest != '\0') return false;
    out = v;
    return true;
  }
  if (std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &h, &mi, &s, &consumed) == 3 &&
      text.size() == static_cast<size_t>(consumed)) {
    v.hour = h;
    v.minute = mi;
    v.second = s;
    out = v;
    return true;
  }
  return false;
}

}  // namespace integrador
