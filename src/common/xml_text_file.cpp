#include "common/xml_text_file.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "common/encoding.h"
#include "common/text_file.h"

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

// UTF-8 to `encoding` with '?' for what it cannot hold; nothing when the encoding is unknown.
bool convert(const std::string& utf8, const std::string& encoding, std::string& out) {
  iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char buffer[4096];
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  auto flush = [&](char* end) { out.append(buffer, static_cast<size_t>(end - buffer)); };
  while (true) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t rc = inLeft > 0 ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
    const int err = errno;
    flush(o);
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        // Final shift sequence (stateful encodings), then done.
        o = buffer;
        oLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &o, &oLeft);
        flush(o);
        break;
      }
      continue;
    }
    if (err == E2BIG) continue;
    // EILSEQ (a character the target lacks, or invalid UTF-8) or EINVAL (cut at the end).
    size_t skip = 0;
    nextCodePoint(std::string_view(in, inLeft), skip);
    in += skip;
    inLeft -= skip;
    char q = '?';
    char* qp = &q;
    size_t qLeft = 1;
    o = buffer;
    oLeft = sizeof buffer;
    iconv(cd, &qp, &qLeft, &o, &oLeft);
    flush(o);
  }
  iconv_close(cd);
  return true;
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
  if (!convert(normalized, encoding, out)) return normalized;
  return out;
}

void saveXmlTextToFile(const std::string& text, const std::string& path, WriteOptions options) {
  writeFileBytes(path, encodeXmlText(text), options);
}

}  // namespace integrador
