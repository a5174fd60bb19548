#include "platform/time_zone.h"

#include <initializer_list>

namespace integrador::platform {

bool localTime(std::time_t t, std::tm& out) noexcept {
  if (::localtime_r(&t, &out) != nullptr) return true;
  out = std::tm{};
  return false;
}

ZoneOffsets localZoneOffsets(std::time_t now) noexcept {
  std::tm today{};
  localTime(now, today);
  // Two samples a month find the standard offset and any daylight period of the year, in either
  // hemisphere.
  bool haveStandard = false, haveDaylight = false;
  long standard = 0, daylight = 0, lowest = 0;
  for (int month = 0; month < 12; ++month) {
    for (int day : {1, 15}) {
      std::tm probe{};
      probe.tm_year = today.tm_year;
      probe.tm_mon = month;
      probe.tm_mday = day;
      probe.tm_hour = 12;
      probe.tm_isdst = -1;
      const std::time_t t = std::mktime(&probe);
      std::tm local{};
      localTime(t, local);
      if (month == 0 && day == 1) lowest = local.tm_gmtoff;
      if (local.tm_gmtoff < lowest) lowest = local.tm_gmtoff;
      if (local.tm_isdst > 0) {
        if (!haveDaylight) daylight = local.tm_gmtoff;
        haveDaylight = true;
      } else if (!haveStandard) {
        standard = local.tm_gmtoff;
        haveStandard = true;
      }
    }
  }
  if (!haveStandard) standard = lowest;
  ZoneOffsets z;
  z.bias = static_cast<int32_t>(-standard / 60);
  z.daylightBias = haveDaylight ? static_cast<int32_t>(-(daylight - standard) / 60) : 0;
  return z;
}

}  // namespace integrador::platform
