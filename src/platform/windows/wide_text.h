// UTF-8 and the UTF-16 of Windows' W functions, and the system's error texts, for the Windows
// implementation alone.
#pragma once

#include <string>
#include <string_view>

namespace integrador::platform {

// UTF-16 of UTF-8 text; an invalid sequence becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);
// A path for the W functions: UTF-16, with "\" for every "/".
std::wstring widePath(const std::string& path);
// The system's own words for an error code of GetLastError(), in UTF-8, without a final line break.
std::string systemErrorText(unsigned long code);
// The same, with each "%1" of the text (the file or object it is about) filled with `insert`.
std::string systemErrorText(unsigned long code, const std::string& insert);

}  // namespace integrador::platform
