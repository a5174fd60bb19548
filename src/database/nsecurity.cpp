#include "database/nsecurity.h"

#include <nettle/blowfish.h>

#include <vector>

#include "common/base64.h"
#include "common/encoding.h"

namespace integrador {

namespace {

int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::vector<uint8_t> decodeValue(const std::string& ansi) {
  size_t end = ansi.size();
  while (end > 0 && ansi[end - 1] == '=') --end;  // the fill, at the end only
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const auto c = static_cast<unsigned char>(ansi[i]);
    const int v = i < end ? base64Value(c) : (c == '=' ? 0 : -1);
    if (v < 0) throw NSecurityError("Invalid Base64 Character");
    if (i >= end) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
    }
  }
  return out;
}

struct Cipher {
  explicit Cipher(const BlowfishKey& key) { blowfish128_set_key(&ctx, key.data()); }
  void decrypt(const uint8_t* in, uint8_t* out) const { blowfish_decrypt(&ctx, BLOWFISH_BLOCK_SIZE, out, in); }
  void encrypt(const uint8_t* in, uint8_t* out) const { blowfish_encrypt(&ctx, BLOWFISH_BLOCK_SIZE, out, in); }
  blowfish_ctx ctx{};
};

}  // namespace

std::string decryptPassword(const std::string& text, const BlowfishKey& key) {
  const std::vector<uint8_t> data = decodeValue(utf8ToCp1252(text));
  if (data.size() < 16 || data.size() % 8 != 0) throw NSecurityError("Invalid file format");
  const Cipher cipher(key);
  std::string plain;
  const uint8_t* chain = data.data();
  for (size_t at = 8; at < data.size(); at += 8) {
    uint8_t block[8];
    cipher.decrypt(data.data() + at, block);
    for (int i = 0; i < 8; ++i) block[i] ^= chain[i];
    if (at + 8 == data.size()) {
      if (block[7] > 7) throw NSecurityError("Invalid file format");
      plain.append(reinterpret_cast<const char*>(block), block[7]);
    } else {
      plain.append(reinterpret_cast<const char*>(block), 8);
    }
    chain = data.data() + at;
  }
  return cp1252ToUtf8(plain);
}

std::string tryDecryptPassword(const std::string& text, const BlowfishKey& key) noexcept {
  try {
    return decryptPassword(text, key);
  } catch (...) {
    return {};
  }
}

std::string encryptPassword(const std::string& password, const BlowfishKey& key, const BlowfishBlock& iv) {
  const std::string ansi = utf8ToCp1252(password);
  if (cp1252ToUtf8(ansi) != password) {
    throw NSecurityError("the password holds a character that Windows-1252 cannot write");
  }
  const Cipher cipher(key);
  std::string out(8, '\0');
  cipher.encrypt(iv.data(), reinterpret_cast<uint8_t*>(out.data()));
  const size_t full = ansi.size() / 8;
  const size_t rest = ansi.size() % 8;
  for (size_t b = 0; b <= full; ++b) {
    uint8_t block[8] = {};
    if (b < full) {
      for (size_t i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(ansi[b * 8 + i]);
    } else {
      for (size_t i = 0; i < rest; ++i) block[i] = static_cast<uint8_t>(ansi[b * 8 + i]);
      block[7] = static_cast<uint8_t>(rest);
    }
    const auto* chain = reinterpret_cast<const uint8_t*>(out.data() + out.size() - 8);
    for (int i = 0; i < 8; ++i) block[i] ^= chain[i];
    uint8_t enciphered[8];
    cipher.encrypt(block, enciphered);
    out.append(reinterpret_cast<const char*>(enciphered), 8);
  }
  return encodeBase64(out);
}

}  // namespace integrador
