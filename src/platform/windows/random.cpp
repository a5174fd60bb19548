#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace integrador::platform {

void fillRandom(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "NTSTATUS 0x%08lX", static_cast<unsigned long>(status));
      throw std::runtime_error(std::string("no random bytes: ") + text);
    }
    bytes += chunk;
    size -= chunk;
  }
}

}  // namespace integrador::platform
