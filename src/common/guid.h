// New GUID texts in the registry form: "{" 8-4-4-4-12 upper-case hexadecimal digits "}" (38
// characters), from the operating system's random source (a version-4 GUID). Raises
// std::runtime_error only when the system cannot give random octets.
#pragma once

#include <string>

namespace integrador {

std::string getGUID();

}  // namespace integrador
