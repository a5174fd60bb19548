#include "platform/dynamic_library.h"

#include <windows.h>

#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/system_parts.h"
#include "platform/windows/wide_text.h"

namespace integrador::platform {

std::string sharedLibraryName(const std::string& base, int) { return base + ".dll"; }

namespace {

// Where a library loaded by name, and the libraries a library loads, are looked for: System32
// and the folders added on purpose. Never the program's folder, the current folder or PATH.
constexpr DWORD kSearch = LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS;

// The folder of this program's executable and the system's library folder, with a trailing "\".
std::string programFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return utf8FromWide(path.substr(0, path.find_last_of(L'\\') + 1));
}

std::string systemFolder() {
  wchar_t path[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  return utf8FromWide(std::wstring(path, n)) + "\\";
}

std::wstring fullPath(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(n < size ? n : 0);
  return full.empty() ? path : full;
}

}  // namespace

void restrictLibrarySearch() {
  if (!::SetDefaultDllDirectories(kSearch))
    throw std::runtime_error("cannot restrict where libraries are loaded from: " +
                             systemErrorText(::GetLastError()));
}

namespace {

// Each folder once: the service adds its driver's folder at every logon, for years.
bool addFolder(std::wstring folder, std::string& error) {
  static std::mutex guard;
  static std::set<std::wstring> added;
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  std::wstring key = folder;
  ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  const std::lock_guard<std::mutex> lock(guard);
  if (added.count(key) != 0) return true;
  if (::AddDllDirectory(folder.c_str()) == nullptr) {
    error = systemErrorText(::GetLastError());
    return false;
  }
  added.insert(key);
  return true;
}

}  // namespace

bool addLibraryFolder(const std::string& folder, std::string& error) { return addFolder(fullPath(widePath(folder)), error); }

std::vector<std::string> systemLibraryPlaces(const std::string& fileName) {
  return {programFolder() + fileName, systemFolder() + fileName};
}

namespace parts {

void* loadOneLibrary(const std::string& name, std::string& error) {
  const bool bare = name.find_first_of("\\/") == std::string::npos;
  const std::wstring path = bare ? wideFromUtf8(name) : fullPath(widePath(name));
  HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr, bare ? kSearch : kSearch | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
  if (library != nullptr) {
    // What it loads by name later (the embedded engine its ICU libraries) lies beside it.
    std::string ignored;  // it loaded: a later library it needs says so itself
    if (!bare) addFolder(path.substr(0, path.find_last_of(L'\\') + 1), ignored);
    return reinterpret_cast<void*>(library);
  }
  const DWORD code = ::GetLastError();
  error = (bare ? name + " (looked for in the system folder " + systemFolder() + ")" : utf8FromWide(path)) + ": " +
          systemErrorText(code, name);
  // What the loader says of a 32-bit DLL ("... is not a valid Win32 application") does not say so.
  if (code == ERROR_BAD_EXE_FORMAT) error += " (not a 64-bit Windows DLL: this program is 64-bit and needs a 64-bit one)";
  return nullptr;
}

}  // namespace parts

void* librarySymbol(void* library, const char* symbol) noexcept {
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(library), symbol));
}

}  // namespace integrador::platform
