#include "platform/folder_lock.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "platform/windows/wide_text.h"

namespace integrador::platform {
namespace {

// The hold is a lock on one byte far beyond the text, so that the holder's text stays readable
// to the process that is kept out (Windows' locks keep others from reading what they cover).
constexpr DWORD kHeldByteLow = 0xFFFFFFF0;
constexpr DWORD kHeldByteHigh = 0x7FFFFFFF;

}  // namespace

FileHold::~FileHold() {
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FileHold::FileHold(FileHold&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

std::optional<FileHold> holdLockFile(const std::string& path, const std::string& holder, std::string& heldBy) {
  const std::wstring wide = wideFromUtf8(path);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A reparse point is opened as itself, never followed. A file another account made (the
  // service's account may only read what an administrator's console run created) is held
  // through a handle for reading, only not rewritten.
  bool writable = true;
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    writable = false;
    h = ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path + ": " + systemErrorText(::GetLastError()));
  OVERLAPPED at{};
  at.Offset = kHeldByteLow;
  at.OffsetHigh = kHeldByteHigh;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    heldBy.clear();
    char buffer[512];
    DWORD n = 0;
    if (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) heldBy.assign(buffer, n);
    ::CloseHandle(h);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::nullopt;
    throw std::runtime_error("cannot lock " + path + ": " + systemErrorText(error));
  }
  if (writable && ::SetEndOfFile(h)) {
    DWORD written = 0;
    ::WriteFile(h, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr);
  }
  FileHold hold;
  hold.handle_ = reinterpret_cast<std::intptr_t>(h);
  return hold;
}

long currentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace integrador::platform
