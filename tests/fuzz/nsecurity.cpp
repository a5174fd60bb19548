// The credential cipher: a key and an initialisation vector from the first 24 octets of the input
// (zeros where it is shorter), the rest as a password and as an enciphered value.
//
// Properties, besides the sanitizers: a password that encryptPassword takes deciphers back to
// itself; any octets read as Windows-1252 text make such a password; deciphering any text fails
// only with NSecurityError, and tryDecryptPassword never throws; whatever decryptPassword gives
// can be enciphered again (the credential tool writes back what it reads).
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/encoding.h"
#include "database/nsecurity.h"
#include "fuzz_support.h"

using namespace integrador;

namespace {

void roundTrip(const std::string& password, const BlowfishKey& key, const BlowfishBlock& iv) {
  std::string enciphered;
  try {
    enciphered = encryptPassword(password, key, iv);
  } catch (const NSecurityError&) {
    return;  // a character that Windows-1252 cannot write
  }
  std::string back;
  try {
    back = decryptPassword(enciphered, key);
  } catch (const NSecurityError& e) {
    FUZZ_CHECK(false, std::string("its own value does not decipher: ") + e.what());
  }
  FUZZ_CHECK(back == password, "deciphered to another password (" + std::to_string(back.size()) + " octets, was " +
                                   std::to_string(password.size()) + ")");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BlowfishKey key{};
  BlowfishBlock iv{};
  const size_t keyed = std::min(size, key.size());
  std::copy(data, data + keyed, key.begin());
  const size_t vectored = std::min(size - keyed, iv.size());
  std::copy(data + keyed, data + keyed + vectored, iv.begin());
  const std::string rest(reinterpret_cast<const char*>(data) + keyed + vectored, size - keyed - vectored);

  roundTrip(rest, key, iv);
  roundTrip(cp1252ToUtf8(rest), key, iv);

  (void)tryDecryptPassword(rest, key);
  std::string password;
  try {
    password = decryptPassword(rest, key);
  } catch (const NSecurityError&) {
    return 0;
  }
  std::string again;
  try {
    again = encryptPassword(password, key, iv);
  } catch (const NSecurityError& e) {
    FUZZ_CHECK(false, std::string("a deciphered password cannot be enciphered again: ") + e.what());
  }
  FUZZ_CHECK(decryptPassword(again, key) == password, "a deciphered password does not survive a round trip");
  return 0;
}
