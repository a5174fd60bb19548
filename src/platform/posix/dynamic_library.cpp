#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include "platform/system_parts.h"

namespace integrador::platform {

std::string sharedLibraryName(const std::string& base, int major) {
  return "lib" + base + ".so." + std::to_string(major);
}

void restrictLibrarySearch() {}

bool addLibraryFolder(const std::string&, std::string&) { return true; }

std::vector<std::string> systemLibraryPlaces(const std::string& fileName) { return {fileName}; }

namespace parts {

void* loadOneLibrary(const std::string& name, std::string& error) {
  if (void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  const char* why = ::dlerror();
  error = why != nullptr ? why : name + ": not loaded";
  return nullptr;
}

}  // namespace parts

void* librarySymbol(void* library, const char* symbol) noexcept { return ::dlsym(library, symbol); }

}  // namespace integrador::platform
