#include <nettle/sha1.h>

#include <cstdint>
#include <string>

#include "platform/service_install.h"

namespace integrador::platform {

std::string serviceSid(const std::string& name) {
  std::string utf16;  // upper-cased, UTF-16LE
  utf16.reserve(name.size() * 2);
  for (const char c : name) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet >= 0x80) return {};
    utf16 += static_cast<char>(octet >= 'a' && octet <= 'z' ? octet - ('a' - 'A') : octet);
    utf16 += '\0';
  }
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, utf16.size(), reinterpret_cast<const uint8_t*>(utf16.data()));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof digest, digest);
  std::string text = "S-1-5-80";
  for (int word = 0; word < 5; ++word) {
    const uint8_t* w = digest + word * 4;
    const uint32_t value = static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 |
                           static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[3]) << 24;
    text += "-" + std::to_string(value);
  }
  return text;
}

}  // namespace integrador::platform
