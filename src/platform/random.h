// Random octets from the operating system's cryptographic source (Linux: getrandom; Windows: the
// system-preferred BCrypt generator), for keys, initialisation vectors and GUIDs.
#pragma once

#include <cstddef>

namespace integrador::platform {

// Fills `out` with `size` random octets. Throws std::runtime_error ("no random bytes: <reason>")
// when the system cannot give them; never returns fewer.
void fillRandom(void* out, std::size_t size);

}  // namespace integrador::platform
