#include "platform/time_zone.h"

#include <windows.h>

namespace integrador::platform {

bool localTime(std::time_t t, std::tm& out) noexcept {
  if (::localtime_s(&out, &t) == 0) return true;
  out = std::tm{};
  return false;
}

// Windows states the zone itself: the values of the zone rule in force for the year of `now`.
ZoneOffsets localZoneOffsets(std::time_t now) noexcept {
  std::tm local{};
  localTime(now, local);
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  TIME_ZONE_INFORMATION zone{};
  const bool haveYear = ::GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
                        ::GetTimeZoneInformationForYear(static_cast<USHORT>(local.tm_year + 1900), &dynamic, &zone);
  if (!haveYear && ::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return {};
  ZoneOffsets z;
  z.bias = static_cast<int32_t>(zone.Bias + zone.StandardBias);
  z.daylightBias = zone.DaylightDate.wMonth == 0 ? 0 : static_cast<int32_t>(zone.DaylightBias - zone.StandardBias);
  return z;
}

}  // namespace integrador::platform
