#include "common/conversions.h"

#include "common/decimal_text.h"
#include "platform/time_zone.h"

#include <ctime>
#include <optional>
#include <string>

namespace integrador {

namespace {

// A cursor over the text being converted.
struct Scanner {
  std::string_view text;
  std::size_t pos = 0;

  void skipBlanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  bool atEnd() const { return pos >= text.size(); }
  bool take(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Up to `maxDigits` decimal digits; nothing when there is none. `digits` tells how many.
  std::optional<int> number(int maxDigits, int& digits) {
    skipBlanks();
    int value = 0;
    digits = 0;
    while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
};

int currentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  platform::localTime(now, local);
  return local.tm_year + 1900;
}

bool scanDate(Scanner& s, TDateTime& out) {
  int digits = 0;
  const auto day = s.number(2, digits);
  if (!day || !s.take('/')) return false;
  const auto month = s.number(2, digits);
  if (!month || !s.take('/')) return false;
  auto year = s.number(4, digits);
  if (!year) return false;
  if (digits <= 2) {
    constexpr int kCenturyWindow = 50;
    const int pivot = currentYear() - kCenturyWindow;
    *year += pivot / 100 * 100;
    if (*year < pivot) *year += 100;
  }
  if (!isValidDate(*year, *month, *day)) return false;
  out = makeDate(*year, *month, *day);
  return true;
}

bool scanTime(Scanner& s, TDateTime& out) {
  int digits = 0;
  const auto hour = s.number(2, digits);
  if (!hour || !s.take(':')) return false;
  const auto minute = s.number(2, digits);
  if (!minute) return false;
  int second = 0;
  if (s.take(':')) {
    const auto sec = s.number(2, digits);
    if (!sec) return false;
    second = *sec;
  }
  if (*hour > 23 || *minute > 59 || second > 59) return false;
  out.hour = *hour;
  out.minute = *minute;
  out.second = second;
  out.millisecond = 0;
  return true;
}

}  // namespace

TDateTime strToDate(std::string_view text) {
  Scanner s{text};
  TDateTime value;
  const bool ok = scanDate(s, value) && (s.skipBlanks(), s.atEnd());
  if (!ok) throw EConvertError("'" + std::string(text) + "' is not a valid date");
  return value;
}

TDateTime strToDateTime(std::string_view text) {
  Scanner s{text};
  TDateTime value;
  bool ok = scanDate(s, value);
  if (ok) {
    s.skipBlanks();
    if (!s.atEnd()) ok = scanTime(s, value) && (s.skipBlanks(), s.atEnd());
  }
  if (!ok) throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  return value;
}

int32_t strToInt(std::string_view text) {
  int32_t value = 0;
  if (!parseDecimalInt32(text, value)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

}  // namespace integrador
