// Text-to-number conversions with the messages of the system's conversion errors.
//
// strToInt reads what parseDecimalInt32 (common/decimal_text.h) reads: an optional sign and
// decimal digits that fit in 32 bits, nothing else (no blanks, no hexadecimal). strToDate reads day/month/year in the order of the Brazilian short
// date format "dd/mm/yyyy" (one or two digits for day and month; a year of one or two digits is
// placed in the century window of 50 years around today); strToDateTime reads such a date, a
// blank and a time "HH:nn[:ss]" (a date alone gives midnight). Blanks around the parts are
// allowed; the date must exist. Failures raise EConvertError with "'<text>' is not a valid
// integer value", "'<text>' is not a valid date" or "'<text>' is not a valid date and time".
#pragma once

#include <cstdint>
#include <string>
#include <stdexcept>
#include <string_view>

#include "common/date_time.h"

namespace integrador {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int32_t strToInt(std::string_view text);

TDateTime strToDate(std::string_view text);
TDateTime strToDateTime(std::string_view text);

}  // namespace integrador
