// The CrossTalk date-time text: local "yyyy-mm-ddThh:mm:ss", then a zone text, then ":00".
//
// The zone text follows the rule of the CrossTalk clients on Windows, from the zone values
// `Bias` (minutes; UTC = local time + Bias) and `DaylightBias` (minutes added to Bias in daylight
// time): "-03" when DaylightBias is 0, otherwise Bias / DaylightBias in integer division toward
// zero, with two digits and "-" for a negative value, "+" otherwise. So the Brazilian official
// zone (Bias 180) gives "-03" with or without daylight time.
//
// The values are the system's (platform/time_zone.h): on Linux, from the local zone (TZ or
// /etc/localtime), Bias minus the standard UTC offset, DaylightBias minus the daylight saving when
// the zone observes daylight time in the current year, else 0.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace integrador {

struct ZoneBias {
  int32_t bias = 0;
  int32_t daylightBias = 0;
};

// The local zone's values for the year of `now`.
ZoneBias localZoneBias(std::time_t now);

// "-03", "+02" and so on, by the rule above.
std::string crossTalkZoneText(int32_t bias, int32_t daylightBias);

// The full text for a broken-down local time and zone values.
std::string formatDateTimeTZ(const std::tm& local, const ZoneBias& zone);

// The text for the current local time.
std::string getDateTimeTZ();

}  // namespace integrador
