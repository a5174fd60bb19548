#include "platform/code_page.h"

#include <windows.h>

#include <cctype>
#include <string>

namespace integrador::platform {
namespace {

enum : UINT { kUtf16Le = 1200, kUtf16Be = 1201 };

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The Windows code page of an encoding name as XML declarations write them; 0 when unknown.
UINT codePageOf(const std::string& encoding, bool& byteOrderMark) {
  const std::string n = lower(encoding);
  byteOrderMark = false;
  struct Name {
    const char* name;
    UINT codePage;
  };
  static const Name names[] = {
      {"iso-8859-1", 28591}, {"iso8859-1", 28591}, {"latin1", 28591},        {"iso-8859-15", 28605},
      {"us-ascii", 20127},   {"ascii", 20127},     {"utf-16le", kUtf16Le},   {"utf-16be", kUtf16Be},
      {"utf-8", CP_UTF8},    {"utf8", CP_UTF8},
  };
  for (const Name& e : names)
    if (n == e.name) return e.codePage;
  if (n == "utf-16") {
    byteOrderMark = true;  // as iconv writes it: a byte-order mark, then little-endian
    return kUtf16Le;
  }
  for (const char* prefix : {"windows-", "cp"}) {
    const std::string p = prefix;
    if (n.size() > p.size() && n.compare(0, p.size(), p) == 0 &&
        n.find_first_not_of("0123456789", p.size()) == std::string::npos && n.size() - p.size() <= 5) {
      const UINT cp = static_cast<UINT>(std::stoul(n.substr(p.size())));
      CPINFO info;
      return ::GetCPInfo(cp, &info) ? cp : 0;
    }
  }
  return 0;
}

}  // namespace

bool encodeFromUtf8(std::string_view utf8, const std::string& encoding, std::string& out) {
  bool byteOrderMark = false;
  const UINT cp = codePageOf(encoding, byteOrderMark);
  if (cp == 0) return false;
  out.clear();
  if (utf8.empty() && !byteOrderMark) return true;
  // UTF-8 to UTF-16 first (an invalid sequence becomes U+FFFD), then to the code page ('?' for
  // what it cannot hold).
  std::wstring wide;
  if (!utf8.empty()) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    wide.resize(static_cast<size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  }
  if (cp == kUtf16Le || cp == kUtf16Be) {
    if (byteOrderMark) out = "\xFF\xFE";
    for (const wchar_t c : wide) {
      const auto lo = static_cast<char>(c & 0xFF);
      const auto hi = static_cast<char>((c >> 8) & 0xFF);
      out += cp == kUtf16Le ? lo : hi;
      out += cp == kUtf16Le ? hi : lo;
    }
    return true;
  }
  if (cp == CP_UTF8) {
    out.assign(utf8.data(), utf8.size());
    return true;
  }
  const int n = ::WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, "?", nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  ::WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, "?", nullptr);
  return true;
}

}  // namespace integrador::platform
