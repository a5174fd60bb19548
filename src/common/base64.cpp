#include "common/base64.h"

#include <array>

namespace integrador {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeReverse() {
  std::array<int, 256> r{};
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = i;
  return r;
}
constexpr std::array<int, 256> kReverse = makeReverse();

}  // namespace

std::string decodeBase64(std::string_view text) {
  const size_t groups = text.size() / 4;
  std::string out;
  out.reserve(groups * 3);
  for (size_t g = 0; g < groups; ++g) {
    const bool last = g + 1 == groups;
    unsigned value = 0;
    int fill = 0;
    for (size_t k = 0; k < 4; ++k) {
      const size_t pos = g * 4 + k;
      const char c = text[pos];
      int digit = 0;
      if (c == '=' && last && k >= 2 && (k == 3 || text[pos + 1] == '=')) {
        ++fill;
      } else {
        digit = kReverse[static_cast<unsigned char>(c)];
        if (digit < 0 || fill > 0)
          throw Base64Error("Invalid Base64 text: unexpected character at position " + std::to_string(pos + 1));
      }
      value = (value << 6) | static_cast<unsigned>(digit);
    }
    out += static_cast<char>((value >> 16) & 0xFF);
    if (fill < 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (fill < 1) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace integrador
