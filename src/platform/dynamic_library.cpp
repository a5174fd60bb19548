// The search through the names given, the same on every system; the loader is the system's own
// (system_parts.h).
#include "platform/dynamic_library.h"

#include <stdexcept>

#include "platform/system_parts.h"

namespace integrador::platform {

void* loadLibrary(const std::vector<std::string>& names) {
  std::string reasons;
  for (const std::string& name : names) {
    std::string why;
    if (void* library = parts::loadOneLibrary(name, why)) return library;
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  throw std::runtime_error(reasons.empty() ? "no library named" : reasons);
}

}  // namespace integrador::platform
