#include "common/date_time_tz.h"

#include <cstdio>
#include <cstdlib>

#include "platform/time_zone.h"

namespace integrador {

ZoneBias localZoneBias(std::time_t now) {
  const platform::ZoneOffsets z = platform::localZoneOffsets(now);
  return ZoneBias{z.bias, z.daylightBias};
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
  platform::localTime(now, local);
  return formatDateTimeTZ(local, localZoneBias(now));
}

}  // namespace integrador
