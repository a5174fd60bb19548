// UTF-8 and the UTF-16 of Windows' W functions, for the Windows implementation alone.
#pragma once

#include <string>
#include <string_view>

namespace integrador::platform {

// UTF-16 of UTF-8 text; an invalid sequence becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);
// A path for the W functions: UTF-16, with "\" for every "/".
std::wstring widePath(const std::string& path);

}  // namespace integrador::platform
