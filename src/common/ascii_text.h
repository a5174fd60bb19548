// Names and keys compared the way the back office's tools compare them: ASCII letters without
// regard to case, every other byte (UTF-8 included) as it is. Nothing here allocates or throws.
#pragma once

#include <string>
#include <string_view>

namespace integrador {

// True when both texts are equal once ASCII letters are folded to one case.
bool sameTextAscii(std::string_view a, std::string_view b) noexcept;

// The text with its ASCII letters upper-cased (other bytes unchanged).
std::string asciiUpper(std::string_view text);

// The text without the spaces and tabs at its two ends.
std::string_view trimBlanks(std::string_view text) noexcept;

}  // namespace integrador
