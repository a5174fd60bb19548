#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace integrador::platform {

std::string sharedLibraryName(const std::string& base, int major) {
  return "lib" + base + ".so." + std::to_string(major);
}

void* loadLibrary(const std::vector<std::string>& names) {
  std::string reasons;
  for (const std::string& name : names) {
    if (void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    const char* why = ::dlerror();
    reasons += (reasons.empty() ? "" : "; ") + std::string(why != nullptr ? why : name + ": not loaded");
  }
  throw std::runtime_error(reasons.empty() ? "no library named" : reasons);
}

void* librarySymbol(void* library, const char* symbol) noexcept { return ::dlsym(library, symbol); }

}  // namespace integrador::platform
