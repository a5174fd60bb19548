// Base64: decoding any text, and the round trip of any octets.
//
// Properties, besides the sanitizers: decoding fails only with Base64Error; what it gives is
// three octets per whole group of four characters less the fill, and encodes back to the same
// characters (but for the unused low bits of the last character before a fill); any octets encode
// to characters of the alphabet and "=" fill alone, and decode back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "fuzz_support.h"

using integrador::Base64Error;
using integrador::decodeBase64;
using integrador::encodeBase64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  try {
    const std::string octets = decodeBase64(input);
    const std::string_view whole = input.substr(0, size / 4 * 4);  // a last partial group is ignored
    size_t fill = 0;
    while (fill < whole.size() && whole[whole.size() - 1 - fill] == '=') ++fill;
    FUZZ_CHECK(fill <= 2 && octets.size() == whole.size() / 4 * 3 - fill,
               std::to_string(whole.size()) + " characters with " + std::to_string(fill) + " fill gave " +
                   std::to_string(octets.size()) + " octets");
    const std::string again = encodeBase64(octets);
    FUZZ_CHECK(again.size() == whole.size(), "re-encoded to " + again);
    for (size_t i = 0; i < again.size(); ++i) {
      if (fill > 0 && i == again.size() - fill - 1) continue;  // low bits that no octet holds
      FUZZ_CHECK(again[i] == whole[i], "re-encoded to " + again + " at " + std::to_string(i));
    }
  } catch (const Base64Error&) {
  }

  const std::string encoded = encodeBase64(input);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4, "encoded length " + std::to_string(encoded.size()));
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                          c == '/';
    FUZZ_CHECK(alphabet || (c == '=' && i + 2 >= encoded.size()), "character " + std::to_string(i) + " of " + encoded);
  }
  FUZZ_CHECK(decodeBase64(encoded) == input, "round trip of " + std::to_string(size) + " octets");
  return 0;
}
