#include "common/date_time.h"
#include "platform/time_zone.h"

namespace integrador {

using namespace std::chrono;

TDateTime makeDate(int year, int month, int day) { return TDateTime{year, month, day, 0, 0, 0, 0}; }

TDateTime makeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  return TDateTime{year, month, day, hour, minute, second, millisecond};
}

TDateTime dateOf(const TDateTime& value) { return makeDate(value.year, value.month, value.day); }

bool isValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

local_time<milliseconds> toLocalTime(const TDateTime& v) {
  const year_month_day ymd{std::chrono::year{v.year}, std::chrono::month{static_cast<unsigned>(v.month)},
                           std::chrono::day{static_cast<unsigned>(v.day)}};
  return local_days{ymd} + hours{v.hour} + minutes{v.minute} + seconds{v.second} + milliseconds{v.millisecond};
}

TDateTime fromLocalTime(local_time<milliseconds> value) {
  const local_days days = floor<std::chrono::days>(value);
  const year_month_day ymd{days};
  const hh_mm_ss<milliseconds> tod{value - days};
  return TDateTime{static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())),
                   static_cast<int>(tod.hours().count()),
                   static_cast<int>(tod.minutes().count()),
                   static_cast<int>(tod.seconds().count()),
                   static_cast<int>(tod.subseconds().count())};
}

TDateTime fromTm(const std::tm& t) {
  return TDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
}

TDateTime nowLocal() {
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  platform::localTime(secs, local);
  TDateTime result = fromTm(local);
  result.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return result;
}

}  // namespace integrador
