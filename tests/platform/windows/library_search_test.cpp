// Where the Windows programs take their DLLs from. A DLL imported when a program loads is looked
// for in the program's folder first unless Windows keeps it as a known DLL; so every other one is
// delay-loaded, and restrictLibrarySearch, which the programs call first, leaves System32 and the
// folders added on purpose as the only places searched by name. Here with a DLL of the tests'
// (planted-library.dll) that leaves a mark beside itself when loaded.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace integrador::platform {
namespace {

std::wstring testFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The DLLs a PE file imports when it is loaded (its import directory), read from the file.
std::vector<std::string> loadTimeImports(const std::wstring& path) {
  std::vector<char> image;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file, &size);
    image.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!::ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &read, nullptr)) image.clear();
    ::CloseHandle(file);
  }
  image.push_back('\0');  // a name at the very end still ends
  EXPECT_GT(image.size(), sizeof(IMAGE_DOS_HEADER)) << utf8FromWide(path);
  if (image.size() <= sizeof(IMAGE_DOS_HEADER)) return {};
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  const auto offsetOf = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return 0;
  };
  std::vector<std::string> names;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (size_t at = offsetOf(directory.VirtualAddress); at != 0 && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image.size();
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + at);
    if (entry->Name == 0) break;
    names.push_back(lower(image.data() + offsetOf(entry->Name)));
  }
  return names;
}

TEST(LibrarySearch, ProgramsImportOnlyKnownDllsWhenTheyLoad) {
  // HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, as Windows 10 and later keep
  // it (those a program of ours could import).
  const std::set<std::string> known = {"advapi32.dll", "gdi32.dll",    "kernel32.dll", "msvcrt.dll", "ole32.dll",
                                       "oleaut32.dll", "rpcrt4.dll",   "sechost.dll",  "shell32.dll", "shlwapi.dll",
                                       "user32.dll",   "ws2_32.dll",   "wldap32.dll",  "normaliz.dll", "psapi.dll"};
  for (const wchar_t* program : {L"srvIntegradorNDD.exe", L"oracle-credentials.exe"}) {
    const std::vector<std::string> imports = loadTimeImports(testFolder() + program);
    EXPECT_FALSE(imports.empty()) << utf8FromWide(program);
    for (const std::string& dll : imports)
      EXPECT_TRUE(known.count(dll) != 0) << utf8FromWide(program) << " imports " << dll
                                         << " when it loads: Windows would look for it beside the program first";
  }
}

// A folder of its own with planted-library.dll copied in under `name`, removed at the end.
class PlantedFolder {
 public:
  PlantedFolder(const std::wstring& tag, const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"integrador-library-search-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    file_ = folder_ + L"\\" + name;
    EXPECT_TRUE(::CopyFileW((testFolder() + L"planted-library.dll").c_str(), file_.c_str(), FALSE))
        << "planted-library.dll beside the test program";
    mark_ = folder_ + L"\\loaded-" + name + L".txt";
  }
  ~PlantedFolder() {
    ::DeleteFileW(mark_.c_str());
    ::DeleteFileW(file_.c_str());
    ::RemoveDirectoryW(folder_.c_str());
  }
  const std::wstring& folder() const { return folder_; }
  std::string file() const { return utf8FromWide(file_); }
  bool loaded() const { return ::GetFileAttributesW(mark_.c_str()) != INVALID_FILE_ATTRIBUTES; }

 private:
  std::wstring folder_, file_, mark_;
};

TEST(LibrarySearch, ByNameOnlySystem32AndFoldersAddedOnPurpose) {
  restrictLibrarySearch();
  // Beside the program and in the current folder: both were searched by name before.
  const std::wstring besideName = L"integrador-planted-beside.dll";
  const std::wstring beside = testFolder() + besideName;
  ASSERT_TRUE(::CopyFileW((testFolder() + L"planted-library.dll").c_str(), beside.c_str(), FALSE));
  PlantedFolder current(L"current", L"integrador-planted-current.dll");
  wchar_t was[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, was);
  ::SetCurrentDirectoryW(current.folder().c_str());
  // A bare name: loadLibrary's message says where it looked.
  try {
    loadLibrary({utf8FromWide(besideName)});
    ADD_FAILURE() << "loaded from beside the program";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("system folder"), std::string::npos) << e.what();
  }
  EXPECT_THROW(loadLibrary({"integrador-planted-current.dll"}), std::runtime_error);
  EXPECT_EQ(::LoadLibraryW(L"integrador-planted-current.dll"), nullptr) << "a plain LoadLibrary searches alike";
  EXPECT_FALSE(current.loaded());
  ::SetCurrentDirectoryW(was);
  EXPECT_EQ(::GetFileAttributesW((testFolder() + L"loaded-" + besideName + L".txt").c_str()), INVALID_FILE_ATTRIBUTES);
  ::DeleteFileW(beside.c_str());

  // A folder added on purpose is searched; a library loaded by its path loads, and so does what
  // it loads by name from its folder afterwards.
  PlantedFolder added(L"added", L"integrador-planted-added.dll");
  std::string why;
  EXPECT_TRUE(addLibraryFolder(utf8FromWide(added.folder()), why)) << why;
  EXPECT_TRUE(addLibraryFolder(utf8FromWide(added.folder()) + "\\", why)) << "again: once is enough";
  HMODULE byName = ::LoadLibraryW(L"integrador-planted-added.dll");
  EXPECT_NE(byName, nullptr);
  EXPECT_TRUE(added.loaded());
  PlantedFolder byPath(L"path", L"integrador-planted-path.dll");
  void* library = loadLibrary({byPath.file()});
  EXPECT_NE(library, nullptr);
  EXPECT_TRUE(byPath.loaded());
  // Unloaded, so that their folders go.
  if (byName != nullptr) ::FreeLibrary(byName);
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

TEST(LibrarySearch, SystemPlacesAreFullPaths) {
  const std::vector<std::string> places = systemLibraryPlaces("fbclient.dll");
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0], utf8FromWide(testFolder()) + "fbclient.dll");
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(places[1], utf8FromWide(std::wstring(system, n)) + "\\fbclient.dll");
}

}  // namespace
}  // namespace integrador::platform
