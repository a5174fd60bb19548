#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/system_parts.h"
#include "platform/windows/wide_text.h"

namespace integrador::platform {

std::string sharedLibraryName(const std::string& base, int) { return base + ".dll"; }

namespace {

// The folder of this program's executable and the system's library folder, with a trailing "\".
std::string programFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return utf8FromWide(folder.substr(0, folder.find_last_of(L'\\') + 1));
}

std::string systemFolder() {
  wchar_t path[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  return utf8FromWide(std::wstring(path, n)) + "\\";
}

}  // namespace

namespace parts {

void* loadOneLibrary(const std::string& name, std::string& error) {
  // A bare name: the executable's folder and the system's folders, never the current folder
  // nor PATH. A full path: that file, its own dependencies from its folder first.
  const bool bare = name.find_first_of("\\/") == std::string::npos;
  HMODULE library = ::LoadLibraryExW(
      wideFromUtf8(name).c_str(), nullptr,
      bare ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
  if (library != nullptr) return reinterpret_cast<void*>(library);
  const DWORD code = ::GetLastError();
  error = name + (bare ? " (looked for beside the program, in " + programFolder() + ", and in the system folder " +
                             systemFolder() + ")"
                       : std::string()) +
          ": " + systemErrorText(code, name);
  // What the loader says of a 32-bit DLL ("... is not a valid Win32 application") does not say so.
  if (code == ERROR_BAD_EXE_FORMAT) error += " (not a 64-bit Windows DLL: this program is 64-bit and needs a 64-bit one)";
  return nullptr;
}

}  // namespace parts

void* librarySymbol(void* library, const char* symbol) noexcept {
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), symbol));
}

}  // namespace integrador::platform
