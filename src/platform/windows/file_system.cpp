#include "platform/file_system.h"

#include <windows.h>
#include <lmcons.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "platform/windows/access_rules.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_entry_kind.h"

namespace integrador::platform {
namespace {

// Between 1601-01-01 (Windows' epoch, in 100 ns units) and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

FileTime fromWindows(int64_t ticks) {
  const int64_t since1970 = ticks - kEpochDifference;
  int64_t seconds = since1970 / 10000000;
  int64_t rest = since1970 % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return {seconds, static_cast<int32_t>(rest * 100)};
}

FileTime fromWindows(const FILETIME& t) {
  return fromWindows(static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}

FILETIME toWindows(const FileTime& t) {
  const int64_t ticks = t.seconds * 10000000 + t.nanoseconds / 100 + kEpochDifference;
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  out.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return out;
}

int errorNumberOf(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
  }
}

int lastError() { return errorNumberOf(::GetLastError()); }

// Only a name surrogate (a link, a junction) is a link (windows_entry_kind.h).
EntryKind kindOf(DWORD attributes, DWORD reparseTag) { return windowsEntryKind(attributes, reparseTag); }

// The reparse tag of an open entry; 0 when it is no reparse point or the tag cannot be read.
DWORD reparseTagOf(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
                 (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
             ? tag.ReparseTag
             : 0;
}

// The reparse tag of the entry at `path` as its folder lists it (a reparse point's tag is in the
// listing's dwReserved0); 0 when it is none or cannot be listed.
DWORD reparseTagAt(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  ::FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
}

// The attributes a copy takes from its original, as the system's own copy does.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Status through a handle: the change time is only had that way.
EntryStatus statusOfHandle(HANDLE h) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    return EntryStatus::failure(lastError());
  EntryStatus status;
  status.kind =
      ::GetFileType(h) != FILE_TYPE_DISK ? EntryKind::Other : kindOf(basic.FileAttributes, reparseTagOf(h));
  status.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  status.modified = fromWindows(basic.LastWriteTime.QuadPart);
  status.changed = fromWindows(basic.ChangeTime.QuadPart);
  status.mode = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
  status.attributes = basic.FileAttributes & kCopiedAttributes;
  return status;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether `path` names a link (a symbolic link, a junction), which no open may go through.
bool isLinkAt(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && kindOf(attributes, reparseTagAt(path)) == EntryKind::Link;
}

// Whether two handles are open on the same file (its volume and file index).
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace


const char* pathSeparators() { return "/\\"; }

char pathSeparator() { return '\\'; }

namespace {

EntryStatus statusOfPath(const std::string& path, DWORD flags) {
  const std::wstring wide = widePath(path);
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Some entries (a file opened by another without sharing) refuse a handle: their attributes.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return EntryStatus::failure(lastError());
    EntryStatus status;
    status.kind = kindOf(data.dwFileAttributes, reparseTagAt(wide));
    status.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.modified = fromWindows(data.ftLastWriteTime);
    status.changed = status.modified;
    status.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    status.attributes = data.dwFileAttributes & kCopiedAttributes;
    return status;
  }
  EntryStatus status = statusOfHandle(h);
  ::CloseHandle(h);
  return status;
}

}  // namespace

EntryStatus entryStatus(const std::string& path) { return statusOfPath(path, FILE_FLAG_OPEN_REPARSE_POINT); }

EntryStatus followedStatus(const std::string& path) { return statusOfPath(path, 0); }

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition, int& error, bool follow = false,
                  SECURITY_ATTRIBUTES* created = nullptr) {
  const std::wstring wide = widePath(path);
  if (follow) {
    HANDLE h = ::CreateFileW(wide.c_str(), access, kShareAll, created, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = h == INVALID_HANDLE_VALUE ? lastError() : 0;
    return h;
  }
  if (isLinkAt(wide)) {
    error = ELOOP;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = ::CreateFileW(wide.c_str(), access, kShareAll, created, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = lastError();
    return h;
  }
  const DWORD tag = reparseTagOf(h);
  if (tag == 0) {
    error = 0;
    return h;
  }
  // A link made between the check and the open is opened as itself: refused here.
  if (isNameSurrogate(tag)) {
    ::CloseHandle(h);
    error = ELOOP;
    return INVALID_HANDLE_VALUE;
  }
  // Any other reparse point (a deduplicated file, a cloud placeholder) holds its content behind its
  // filter, which an open of the point itself bypasses: opened again through it, and kept only if
  // that is still the same file (no link swapped in meanwhile).
  HANDLE through = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool same = through != INVALID_HANDLE_VALUE && sameFile(h, through);
  error = through == INVALID_HANDLE_VALUE ? lastError() : same ? 0 : ELOOP;
  ::CloseHandle(h);
  if (!same && through != INVALID_HANDLE_VALUE) ::CloseHandle(through);
  return same ? through : INVALID_HANDLE_VALUE;
}

}  // namespace

OpenFile OpenFile::forReading(const std::string& path, int& error, Links links) {
  HANDLE h = openHandle(path, GENERIC_READ, OPEN_EXISTING, error, links == Links::Follow);
  if (h == INVALID_HANDLE_VALUE) return OpenFile();
  return OpenFile(reinterpret_cast<std::intptr_t>(h));
}

namespace {

// The protected rules of an owner-only file: SYSTEM, the administrators and this process's account.
access::Acl ownerOnlyRules() { return access::ownerOnlyAcl(access::Sid::processUser()); }

}  // namespace

OpenFile OpenFile::forWriting(const std::string& path, Create how, bool ownerOnly, int& error) {
  // Owner-only: a new file is born with its protected rules (never readable by others for an
  // instant); an existing one keeps its rules through CREATE_ALWAYS, and restrictToOwner narrows them.
  // Otherwise the file takes what its folder passes down.
  const access::Acl rules = ownerOnly ? ownerOnlyRules() : access::Acl();
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  if (ownerOnly && (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
                    !::SetSecurityDescriptorDacl(&descriptor, TRUE, const_cast<ACL*>(rules.get()), FALSE) ||
                    !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
    error = lastError();
    return OpenFile();
  }
  HANDLE h = openHandle(path, GENERIC_READ | GENERIC_WRITE, how == Create::Exclusive ? CREATE_NEW : CREATE_ALWAYS,
                        error, false, ownerOnly ? &attributes : nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenFile();
  return OpenFile(reinterpret_cast<std::intptr_t>(h));
}

OpenFile OpenFile::forAppending(const std::string& path, int& error) {
  HANDLE h = openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error);
  if (h == INVALID_HANDLE_VALUE) return OpenFile();
  return OpenFile(reinterpret_cast<std::intptr_t>(h));
}

OpenFile OpenFile::forUpdating(const std::string& path, int& error) {
  HANDLE h = openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, error);
  if (h == INVALID_HANDLE_VALUE) return OpenFile();
  return OpenFile(reinterpret_cast<std::intptr_t>(h));
}


EntryStatus OpenFile::status() const {
  if (!isOpen()) return EntryStatus::failure(EBADF);
  return statusOfHandle(handleOf(handle_));
}

int64_t OpenFile::read(char* buffer, size_t size, int& error) {
  if (!isOpen()) {
    error = EBADF;
    return -1;
  }
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(handleOf(handle_), buffer, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    error = lastError();
    return -1;
  }
  return got;
}

int OpenFile::writeAll(std::string_view bytes) {
  if (!isOpen()) return EBADF;
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(handleOf(handle_), bytes.data() + done, chunk, &written, nullptr)) return lastError();
    done += written;
  }
  return 0;
}

int OpenFile::seekToEnd() {
  if (!isOpen()) return EBADF;
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(handleOf(handle_), zero, nullptr, FILE_END) ? 0 : lastError();
}

int OpenFile::flush() {
  if (!isOpen()) return EBADF;
  return ::FlushFileBuffers(handleOf(handle_)) ? 0 : lastError();
}

void OpenFile::startWriteback() {}

int OpenFile::setTimesAndMode(const EntryStatus& from) {
  if (!isOpen()) return EBADF;
  const FILETIME modified = toWindows(from.modified);
  FILE_BASIC_INFO basic{};  // a time left 0 is kept as it is
  basic.LastWriteTime.LowPart = modified.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(modified.dwHighDateTime);
  basic.LastAccessTime = basic.LastWriteTime;
  DWORD attributes = from.attributes & kCopiedAttributes;
  if ((from.mode & 0222) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  // Windows' counterpart of the original's mode: the rules the copy's folder gives, so that whoever
  // may read that folder's files (an ERP export reading ExpFiscal) reads the copy. It was born
  // owner-only, while it was written.
  if (const DWORD code = access::inheritFolderRules(handleOf(handle_)); code != ERROR_SUCCESS)
    return errorNumberOf(code);
  return ::SetFileInformationByHandle(handleOf(handle_), FileBasicInfo, &basic, sizeof basic) ? 0 : lastError();
}

int OpenFile::restrictToOwner() {
  if (!isOpen()) return EBADF;
  access::Rules rules;
  if (const DWORD code = rules.read(handleOf(handle_)); code != ERROR_SUCCESS) return errorNumberOf(code);
  // Rules already owner-only are kept as they are: those /INSTALL gave a file the service rewrites
  // also name the service's account, and the account rewriting it may not change them.
  if (access::isOwnerOnly(rules.daclPresent(), rules.isProtected(), rules.dacl())) return 0;
  // Changing the rules takes WRITE_DAC, which the file's owner has: asked for only now.
  HANDLE h = ::ReOpenFile(handleOf(handle_), READ_CONTROL | WRITE_DAC, kShareAll, 0);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  const DWORD code = access::setProtected(h, ownerOnlyRules());
  ::CloseHandle(h);
  return errorNumberOf(code);
}

int OpenFile::tryLockExclusive() {
  if (!isOpen()) return EBADF;
  OVERLAPPED at{};
  if (::LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) return 0;
  const DWORD code = ::GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK : errorNumberOf(code);
}

int OpenFile::close() {
  if (!isOpen()) return 0;
  const bool ok = ::CloseHandle(handleOf(handle_));
  handle_ = kClosed;
  return ok ? 0 : lastError();
}

int renameReplacing(const std::string& from, const std::string& to) {
  return ::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : lastError();
}

int renameKeepingExisting(const std::string& from, const std::string& to) {
  return ::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : lastError();
}

int removeFile(const std::string& path) {
  const std::wstring wide = widePath(path);
  if (::DeleteFileW(wide.c_str())) return 0;
  const DWORD code = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
                        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (code != ERROR_ACCESS_DENIED || !readOnly) return errorNumberOf(code);
  // Windows refuses to delete a read-only file, which POSIX does not look at: cleared first, and
  // set again should the removal still fail.
  if (!::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
    return errorNumberOf(code);
  if (::DeleteFileW(wide.c_str())) return 0;
  const int error = lastError();
  ::SetFileAttributesW(wide.c_str(), attributes);
  return error;
}

int createFolder(const std::string& path) {
  return ::CreateDirectoryW(widePath(path).c_str(), nullptr) ? 0 : lastError();
}

int flushFolder(const std::string& folder) {
  // FlushFileBuffers documents the one right its handle needs: GENERIC_WRITE (on a folder: making
  // files and folders in it, writing its attributes and extended attributes), and nothing to read.
  // /INSTALL grants exactly that on the service's folders (access::kFolderFlush).
  HANDLE h = ::CreateFileW(widePath(folder.empty() ? "." : folder).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_ACCESS_DENIED ? kFolderFlushRefused : errorNumberOf(code);
  }
  const bool flushed = ::FlushFileBuffers(h);
  const DWORD code = flushed ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(h);
  if (flushed) return 0;
  if (code == ERROR_INVALID_FUNCTION || code == ERROR_ACCESS_DENIED) return kFolderFlushRefused;
  return errorNumberOf(code);
}

struct FolderReader::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool pending = false;  // `data` holds an entry not yet handed out
};

FolderReader::FolderReader(const std::string& folder) : state_(std::make_unique<State>()) {
  std::string pattern = folder.empty() ? "." : folder;
  if (pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  pattern += '*';
  // FindExInfoBasic: no short names are read, so nothing can match through one.
  state_->find = ::FindFirstFileExW(widePath(pattern).c_str(), FindExInfoBasic, &state_->data,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  state_->pending = state_->find != INVALID_HANDLE_VALUE;
}

FolderReader::~FolderReader() {
  if (state_->find != INVALID_HANDLE_VALUE) ::FindClose(state_->find);
}

bool FolderReader::next(std::string& name, EntryKind& kind) {
  while (state_->find != INVALID_HANDLE_VALUE) {
    if (!state_->pending && !::FindNextFileW(state_->find, &state_->data)) {
      ::FindClose(state_->find);
      state_->find = INVALID_HANDLE_VALUE;
      return false;
    }
    state_->pending = false;
    const std::wstring_view candidate = state_->data.cFileName;
    if (candidate == L"." || candidate == L"..") continue;
    name = utf8FromWide(candidate);
    kind = kindOf(state_->data.dwFileAttributes, state_->data.dwReserved0);
    return true;
  }
  return false;
}

std::string executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return utf8FromWide(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string absolutePath(const std::string& path) {
  const std::wstring wide = widePath(path);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(written < n ? written : 0);
  return utf8FromWide(full);
}

bool isAbsolutePath(const std::string& path) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;  // a share
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]);
}

std::string normalFolder(const std::string& path) {
  std::string text = utf8FromWide(std::filesystem::path(wideFromUtf8(path)).lexically_normal().wstring());
  for (char& c : text)
    if (c == '\\') c = '/';
  while (text.size() > 1 && text.back() == '/' && !(text.size() == 3 && text[1] == ':')) text.pop_back();
  return text;
}

namespace {

bool folderOpensFor(const std::string& folder, DWORD access) {
  HANDLE h = ::CreateFileW(widePath(folder).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

}  // namespace

bool mayReadFolder(const std::string& folder) { return folderOpensFor(folder, FILE_LIST_DIRECTORY); }

bool mayWriteFolder(const std::string& folder) {
  // The read-only attribute of a folder only marks it for Explorer (a customised folder): Windows
  // lets files be made and removed in it all the same.
  if (::GetFileAttributesW(widePath(folder).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return folderOpensFor(folder, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD);
}

int isOwnerOnly(const std::string& path, bool& ownerOnly) {
  ownerOnly = false;
  HANDLE h = ::CreateFileW(widePath(path).c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  access::Rules rules;
  const DWORD code = rules.read(h);
  ::CloseHandle(h);
  if (code != ERROR_SUCCESS) return errorNumberOf(code);
  ownerOnly = access::isOwnerOnly(rules.daclPresent(), rules.isProtected(), rules.dacl());
  return 0;
}

const char* ownerOnlyRemedy() {
  return "run /INSTALL again, which keeps it to SYSTEM, the administrators and the service";
}

std::string currentUserName() {
  wchar_t name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  if (!::GetUserNameW(name, &size) || size == 0) return "unknown";
  return utf8FromWide(std::wstring_view(name, size - 1));
}

void writeStandardError(const std::vector<std::string_view>& pieces) {
  std::string line;
  for (std::string_view piece : pieces) line += piece;
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    const std::wstring text = wideFromUtf8(line);
    ::WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool standardErrorIsConsole() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace integrador::platform
