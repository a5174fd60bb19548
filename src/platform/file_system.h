// Files, folders and their durability, as every system keeps the same promises.
//
// Paths are UTF-8; "/" separates folders everywhere (Windows also takes "\"). Errors are error
// numbers of <cerrno> on every system (0: success; Windows' own codes are mapped to the nearest
// one: a missing file is ENOENT, a name taken EEXIST, another volume EXDEV, a link or reparse
// point where none may be ELOOP), and errorText() words them. Nothing here follows a symbolic
// link, a junction or any other reparse point unless it says so (followedStatus, Links::Follow):
// such an entry is reported as a link, and opening one fails with ELOOP. Nothing here throws but
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace integrador::platform {

std::string errorText(int error);

// The characters that separate folders in a path: "/" (Windows: "/" and "\").
const char* pathSeparators();
// The one the system writes itself, and the program appends: "/" (Windows: "\").
char pathSeparator();

enum class EntryKind { Missing, Regular, Folder, Link, Other };

// An instant as seconds and nanoseconds since 1970-01-01 00:00 UTC.
struct FileTime {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
};

struct EntryStatus {
  EntryKind kind = EntryKind::Missing;
  int error = 0;  // why the entry could not be looked at (ENOENT for a missing one)
  uint64_t size = 0;
  FileTime modified;
  FileTime changed;      // the entry's last change of content or name (Windows: NTFS change time)
  // Permission bits. Windows keeps none: its files follow their folder's access rules (the
  // installer's folders are the service's own), reported as 0600, or 0400 for a file with the
  // read-only attribute.
  uint32_t mode = 0600;
  // Windows: the attributes a copy keeps (read-only, hidden, system, archive...); 0 elsewhere.
  uint32_t attributes = 0;

  // The status of an entry that could not be looked at, for the reason `error`.
  static EntryStatus failure(int error) {
    EntryStatus status;
    status.error = error;
    return status;
  }
};

// The entry at `path` itself, never what a link points at.
EntryStatus entryStatus(const std::string& path);
// What `path` leads to, links followed: only for the paths an operator configured (a folder of
// the settings may well be a link to another disk), never for names found in a folder.
EntryStatus followedStatus(const std::string& path);

// One open file, closed when destroyed. Reads and writes retry interrupted calls.
class OpenFile {
 public:
  enum class Create { Truncate, Exclusive };

  enum class Links { Refuse, Follow };

  // For reading: never blocks on a FIFO or a device (they open, and status() shows them).
  // Links::Follow only for the operator's own files (settings, credentials), as followedStatus.
  static OpenFile forReading(const std::string& path, int& error, Links links = Links::Refuse);
  // For writing, created (or emptied, with Truncate; failing with EEXIST, with Exclusive, when the
  // name is taken), readable and writable by the owner alone when `ownerOnly` (a new file is
  // created so, an existing one keeps its permissions until restrictToOwner), else also by others.
  // Owner-only is mode 0600; on Windows, protected access rules (nothing inherited from the
  // folder) giving full control to SYSTEM, the administrators and this process's account alone
  // (the service's own virtual account, or the operator who runs it from a console).
  static OpenFile forWriting(const std::string& path, Create how, bool ownerOnly, int& error);
  // For appending, created when missing; other processes may open it too, so the writer moves to
  // the end (seekToEnd) once it holds the lock.
  static OpenFile forAppending(const std::string& path, int& error);
  // An existing file opened for writing, its content untouched (to flush it: a flush through a
  // read-only handle is not honoured everywhere, and Windows refuses it).
  static OpenFile forUpdating(const std::string& path, int& error);

  OpenFile();
  OpenFile(OpenFile&&) noexcept;
  OpenFile& operator=(OpenFile&&) noexcept;
  ~OpenFile();

  bool isOpen() const;
  EntryStatus status() const;
  // Octets read (0 at the end), or -1 with `error` set.
  int64_t read(char* buffer, size_t size, int& error);
  int writeAll(std::string_view bytes);
  int seekToEnd();
  // The file's bytes and times on the disk (fsync; FlushFileBuffers).
  int flush();
  // A hint to start writing the bytes to the disk now; nothing rests on it.
  void startWriteback();
  // `from`'s modification time and permission bits (Windows: its attributes, the read-only one
  // among them, and the rules the file's own folder passes down, none of its own). The handle
  // keeps the access it was opened with: a file made read-only so can still be written and
  // flushed through it.
  int setTimesAndMode(const EntryStatus& from);
  // Makes the file owner-only, as forWriting does; one that is owner-only already keeps its
  // permissions (on Windows, rules that also name an account /INSTALL gave it to stay so).
  int restrictToOwner();
  // An exclusive lock on the whole file, released when it closes; EWOULDBLOCK when another
  // process holds one.
  int tryLockExclusive();
  // Closes now and reports a delayed write error; 0 when it was not open.
  int close();


 private:
  // The system's own handle (a descriptor; Windows: a HANDLE), kClosed when none.
  static constexpr std::intptr_t kClosed = -1;
  explicit OpenFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;
};

// Renames `from` over `to`, replacing a file there (Windows: MoveFileEx with write-through).
int renameReplacing(const std::string& from, const std::string& to);
// Renames `from` to `to` unless `to` is taken (EEXIST); EXDEV when they lie on different file
// systems (nothing is copied).
int renameKeepingExisting(const std::string& from, const std::string& to);
// Removes a file (a link itself, never what it points at), whatever its permission bits
// (Windows: a read-only attribute is cleared for the removal).
int removeFile(const std::string& path);
// Creates one folder level; EEXIST when the name is taken.
int createFolder(const std::string& path);
// Creates the folder `path` (absolute) and every missing folder above it, appending each one made
// to `made`, outermost first: 0, or the error of the level that could not be made. A folder that
// exists already is 0 with nothing made.
int createFolders(const std::string& path, std::vector<std::string>& made);
// Flushes the folder's entries (names created, renamed or removed in it) to the disk: 0, the
// system's error number, or kFolderFlushRefused. Windows keeps a folder's names in the file
// system's journal, written through by the renames above, and may refuse to flush a folder by
// handle (access denied to the folder for writing, or a file system without such a flush):
// kFolderFlushRefused says so, never on Linux.
constexpr int kFolderFlushRefused = -1;
int flushFolder(const std::string& folder);

// The entries of a folder one at a time (never "." or ".."), their kinds as entryStatus gives
// them, in the folder's own order; its memory does not grow with the folder. A folder that
// cannot be read yields nothing. On Windows only the long names are read: the short 8.3 names
// a system wildcard also matches are never seen.
class FolderReader {
 public:
  explicit FolderReader(const std::string& folder);
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  ~FolderReader();
  bool next(std::string& name, EntryKind& kind);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The running program's own file, as a full path in the system's own spelling; empty when the
// system does not say.
std::string executablePath();

// `path` made absolute against the current folder, in the system's own spelling.
std::string absolutePath(const std::string& path);
// Whether `path` names one place whatever the current folder ("/..."; Windows: "C:/...", "//server/...").
bool isAbsolutePath(const std::string& path);
// The path in one spelling: "." and ".." steps and repeated separators removed, "/" separators,
// no trailing separator (but the root's). Lexical only: links are not resolved.
std::string normalFolder(const std::string& path);

// Whether this process may list and enter (`read`), and create and delete entries in (`write`),
// the folder `folder`, judged with its effective account (Windows: the folder's read-only
// attribute and whether it opens for the wanted access).
bool mayReadFolder(const std::string& folder);
bool mayWriteFolder(const std::string& folder);

// Whether the file at `path` (a link itself, never followed) is owner-only: no permission bit for
// group or others; on Windows, protected access rules that give nothing beyond reading its
// attributes to Everyone, Users, Authenticated Users, Guests, anonymous, interactive or network
// logons, or a domain's users or guests. 0, or why it could not be looked at.
int isOwnerOnly(const std::string& path, bool& ownerOnly);
// What an operator does to make a file owner-only, in a few words ("chmod 600 it").
const char* ownerOnlyRemedy();

// The account the process runs as ("uid N" when the system has no name for it).
std::string currentUserName();

// Writes the pieces (UTF-8) to the standard error in as few calls as the system allows, so lines
// of one process do not interleave; a closed or full stream loses them. A Windows console is
// written as text in its own letters (whatever its code page), anything else gets the octets.
void writeStandardError(const std::vector<std::string_view>& pieces);

// Whether the standard error is a terminal or a console window a person reads (not a file, a
// pipe or the journal).
bool standardErrorIsConsole();

}  // namespace integrador::platform
