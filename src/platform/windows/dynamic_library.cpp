#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/system_parts.h"
#include "platform/windows/wide_text.h"

namespace integrador::platform {

std::string sharedLibraryName(const std::string& base, int) { return base + ".dll"; }

namespace parts {

void* loadOneLibrary(const std::string& name, std::string& error) {
  // A bare name: the executable's folder and the system's folders, never the current folder
  // nor PATH. A full path: that file, its own dependencies from its folder first.
  const bool bare = name.find_first_of("\\/") == std::string::npos;
  HMODULE library = ::LoadLibraryExW(
      wideFromUtf8(name).c_str(), nullptr,
      bare ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
  if (library != nullptr) return reinterpret_cast<void*>(library);
  error = name + ": " + systemErrorText(::GetLastError());
  return nullptr;
}

}  // namespace parts

void* librarySymbol(void* library, const char* symbol) noexcept {
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), symbol));
}

}  // namespace integrador::platform
