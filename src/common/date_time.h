// A calendar date and time of day without a time zone: the system's date-time value.
//
// Documents, the database and the log all deal in local wall-clock times, so the value is a
// plain set of fields, compared field by field. The zero value is 30/12/1899 00:00:00.000 (the
// "zero date-time" of the back office's tools); a default-constructed TDateTime is that value.
// Nothing here validates a date: makers store what they are given; `isValidDate` tells.
#pragma once

#include <chrono>
#include <compare>
#include <ctime>

namespace integrador {

struct TDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend auto operator<=>(const TDateTime&, const TDateTime&) = default;
};

inline constexpr TDateTime kZeroDateTime{};

TDateTime makeDate(int year, int month, int day);
TDateTime makeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int millisecond = 0);

// The same day at midnight.
TDateTime dateOf(const TDateTime& value);

// A day of the calendar the back-office databases store: years 1 to 9999 (there is no year 0:
// Oracle and Firebird refuse it), a month of 12, a day that month has.
bool isValidDate(int year, int month, int day);

// Conversions to and from the standard library's local-time types (no zone applied).
std::chrono::local_time<std::chrono::milliseconds> toLocalTime(const TDateTime& value);
TDateTime fromLocalTime(std::chrono::local_time<std::chrono::milliseconds> value);
TDateTime fromTm(const std::tm& value);

// The machine's local time now.
TDateTime nowLocal();

}  // namespace integrador
