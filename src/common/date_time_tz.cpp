#include "common/date_time_tz.h"

#include <cstdio>
#include <cstdlib>

namespace integrador {

ZoneBias localZoneBias(std::time_t now) {
  std::tm today{};
  localtime_r(&now, &today);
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
      localtime_r(&t, &local);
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
  ZoneBias z;
  z.bias = static_cast<int32_t>(-standard / 60);
  z.daylightBias = haveDaylight ? static_cast<int32_t>(-(daylight - standard) / 60) : 0;
  return z;
}

std::string crossTalkZoneText(int32_t bias, int32_t daylightBias) {
  if (daylightBias == 0) return "-03";
  const int32_t hours = bias / daylightBias;  // C++ division truncates toward zero
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d", hours < 0 ? '-' : '+', std::abs(hours));
  return text;
}

std::string formatDateTimeTZ(const std::tm& local, const ZoneBias& zone) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text + crossTalkZoneText(zone.bias, zone.daylightBias) + ":00";
}

std::string getDateTimeTZ() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return formatDateTimeTZ(local, localZoneBias(now));
}

}  // namespace integrador
