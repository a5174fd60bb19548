#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace integrador::platform {
namespace {

// The length of the UTF-8 sequence (or of the invalid octets) at the start of `s`: what one '?'
// replaces.
size_t sequenceLength(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  const size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

bool encodeFromUtf8(std::string_view utf8, const std::string& encoding, std::string& out) {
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
    const size_t skip = sequenceLength(std::string_view(in, inLeft));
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

}  // namespace integrador::platform
