#include "common/guid.h"

#include <cstdio>
#include <stdexcept>

#include "platform/random.h"

namespace integrador {

std::string getGUID() {
  unsigned char b[16];
  try {
    platform::fillRandom(b, sizeof b);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("Cannot create a GUID: ") + e.what());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[39];
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace integrador
