#include "common/text_file.h"

#include "common/encoding.h"

namespace integrador {

std::string normalizeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else {
      out += c;
      ++i;
    }
  }
  if (!out.empty() && !(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)) out += "\r\n";
  return out;
}

void saveTextToFile(const std::string& text, const std::string& path, WriteOptions options) {
  writeFileBytes(path, normalizeLineBreaks(utf8ToCp1252(text)), options);
}

}  // namespace integrador
