// Local time, by the system's own zone (Linux: TZ or /etc/localtime; Windows: the zone set in
// Windows).
#pragma once

#include <cstdint>
#include <ctime>

namespace integrador::platform {

// `t` broken down in local time. False when the system cannot (a time out of its range); `out`
// is then zero.
bool localTime(std::time_t t, std::tm& out) noexcept;

// The local zone as Windows states it: `bias` in minutes, UTC = local time + bias, in standard
// time; `daylightBias` the minutes added to it in daylight time, 0 when the zone observes none
// (in the year of `now`).
struct ZoneOffsets {
  int32_t bias = 0;
  int32_t daylightBias = 0;
};
ZoneOffsets localZoneOffsets(std::time_t now) noexcept;

}  // namespace integrador::platform
