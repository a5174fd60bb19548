#include "common/xml_text_file.h"

#include <cctype>

#include "common/text_file.h"
#include "platform/code_page.h"

namespace integrador {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isUtf8Name(const std::string& name) {
  const std::string n = lower(name);
  return n.empty() || n == "utf-8" || n == "utf8";
}

}  // namespace

std::string declaredXmlEncoding(std::string_view text) {
  size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (text.substr(i, 5) != "<?xml") return {};
  const size_t end = text.find("?>", i);
  if (end == std::string_view::npos) return {};
  const std::string_view decl = text.substr(i, end - i);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < decl.size() && std::isspace(static_cast<unsigned char>(decl[at]))) ++at;
  if (at >= decl.size() || decl[at] != '=') return {};
  ++at;
  while (at < decl.size() && std::isspace(static_cast<unsigned char>(decl[at]))) ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
  const char quote = decl[at++];
  const size_t close = decl.find(quote, at);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(at, close - at));
}

std::string encodeXmlText(const std::string& text) {
  const std::string normalized = normalizeLineBreaks(text);
  const std::string encoding = declaredXmlEncoding(text);
  if (isUtf8Name(encoding)) return normalized;
  std::string out;
  if (!platform::encodeFromUtf8(normalized, encoding, out)) return normalized;
  return out;
}

void saveXmlTextToFile(const std::string& text, const std::string& path, WriteOptions options) {
  writeFileBytes(path, encodeXmlText(text), options);
}

}  // namespace integrador
