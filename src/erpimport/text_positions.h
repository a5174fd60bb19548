// Character positions as the document readers count them: 1-based, and a range that runs past
// the end of the text gives what is there (possibly nothing), never an error.
#pragma once

#include <cstddef>
#include <string>

namespace integrador {

// Characters `index` to index + count - 1 of `text`.
inline std::string copyChars(const std::string& text, std::size_t index, std::size_t count) {
  if (index == 0 || index > text.size()) return std::string();
  return text.substr(index - 1, count);
}

}  // namespace integrador
