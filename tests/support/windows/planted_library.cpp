// planted-library.dll: a stand-in for a DLL someone put where the service writes, under the
// name of a DLL the programs load (fbclient.dll, odbc32.dll...). It exports nothing; loaded, it
// writes "loaded-<its file name>.txt" beside itself, naming the program that loaded it, so a
// test sees that it was loaded even when that program then fails.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring mark(path, n);
  const size_t slash = mark.find_last_of(L'\\');
  mark = mark.substr(0, slash + 1) + L"loaded-" + mark.substr(slash + 1) + L".txt";
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  HANDLE file = ::CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ::WriteFile(file, program, length * sizeof(wchar_t), &written, nullptr);
    ::CloseHandle(file);
  }
  return TRUE;
}
