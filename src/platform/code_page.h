// Texts in a named encoding ("ISO-8859-1", "windows-1252", "UTF-16"...), as an XML declaration
// names it, from the UTF-8 the program holds inside (Linux: iconv; Windows: the system's code
// pages, WideCharToMultiByte).
#pragma once

#include <string>
#include <string_view>

namespace integrador::platform {

// `utf8` in `encoding`; a character the encoding cannot hold, or an invalid UTF-8 sequence,
// becomes '?' in that encoding. False (and `out` unspecified) when the system knows no such
// encoding. Never throws but std::bad_alloc.
bool encodeFromUtf8(std::string_view utf8, const std::string& encoding, std::string& out);

}  // namespace integrador::platform
