// Decimal integer texts, read strictly: an optional "+" or "-", then one or more digits "0"-"9"
// and nothing else (no blanks), within the signed 32-bit range.
#pragma once

#include <cstdint>
#include <string_view>

namespace integrador {

// False, with `out` untouched, when the text is not such an integer.
bool parseDecimalInt32(std::string_view text, int32_t& out);

}  // namespace integrador
