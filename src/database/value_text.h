// Text forms of column values shared by the session backends.
#pragma once

#include <cstdint>
#include <string>

#include "common/date_time.h"

namespace integrador {

// Decimal integer text, blanks around it allowed; false when it is not one or exceeds 32 bits.
bool parseIntegerText(const std::string& text, int32_t& out);

// An integer with `scale` decimal digits after the point (scale 0: plain decimal).
std::string scaledIntegerText(int64_t value, int scale);

// Shortest decimal text that reads back as the same double.
std::string floatText(double value);

// "dd/mm/yyyy HH:nn:ss", or "dd/mm/yyyy" alone at exactly midnight.
std::string dateTimeText(const TDateTime& value);

// "YYYY-MM-DD[ hh:mm:ss[.fff]]" or "hh:mm:ss" (the ODBC and ISO forms); false when not one.
bool parseIsoDateTime(const std::string& text, TDateTime& out);

}  // namespace integrador
