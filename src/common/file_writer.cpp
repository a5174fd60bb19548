#include "common/file_writer.h"

#include <cerrno>

#include "common/file_flush.h"
#include "common/files.h"
#include "common/progress.h"
#include "platform/file_system.h"

namespace integrador {
namespace {

using platform::OpenFile;

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
  throw FileWriteError(std::string(what) + " \"" + path + "\". " + platform::errorText(err), err);
}

void flushFolderOf(const std::string& path) {
  if (const int error = syncFolderOf(path); error != 0) fail("Cannot write file", path, error);
}

// Writes what `produce` hands over into `path` itself (created, or truncated), never through a
// symbolic link. Failures name `reported` (the file the caller asked for).
void writeInPlace(const std::string& path, const OctetProducer& produce, const WriteOptions& options,
                  const std::string& reported) {
  int error = 0;
  OpenFile file = OpenFile::forWriting(path, OpenFile::Create::Truncate, options.ownerOnly, error);
  if (!file.isOpen()) fail("Cannot create file", reported, error);
  // An existing file keeps its mode through the truncation: narrowed here.
  if (options.ownerOnly && (error = file.restrictToOwner()) != 0) fail("Cannot protect file", reported, error);
  produce([&](std::string_view bytes) {
    if (const int writeError = file.writeAll(bytes); writeError != 0) fail("Cannot write file", reported, writeError);
  });
  if (options.durable && (error = file.flush()) != 0) fail("Cannot write file", reported, error);
  if ((error = file.close()) != 0) fail("Cannot write file", reported, error);
}

}  // namespace

bool FileWriteError::concernsThisFileOnly() const {
  switch (errorNumber_) {
    case ENOENT:        // a folder of the name does not exist
    case ENOTDIR:       // a part of the name is a file, not a folder
    case EISDIR:        // the name is a folder
    case ENAMETOOLONG:  // the name, or a part of it, is too long for the file system
    case EINVAL:        // a character the file system refuses
    case EILSEQ:
    case ELOOP:         // a symbolic link where the file goes
      return true;
    default:
      return false;
  }
}

std::string temporaryNameOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::pathSeparators());
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + ".part";
}

void writeFileBytes(const std::string& path, std::string_view bytes, WriteOptions options) {
  writeFileFrom(path, [bytes](const OctetSink& sink) { sink(bytes); }, options);
}

void writeFileFrom(const std::string& path, const OctetProducer& produce, WriteOptions options) {
  markProgress();
  if (!options.atomic) {
    writeInPlace(path, produce, options, path);
    if (options.durable) flushFolderOf(path);
    return;
  }
  const std::string temporary = temporaryNameOf(path);
  try {
    writeInPlace(temporary, produce, options, path);
    if (const int error = platform::renameReplacing(temporary, path); error != 0) fail("Cannot create file", path, error);
  } catch (...) {
    platform::removeFile(temporary);
    throw;
  }
  if (options.durable) flushFolderOf(path);
}

int removeTemporaryFiles(const std::string& folder) {
  int removed = 0;
  platform::FolderReader reader(folder);
  std::string name;
  platform::EntryKind kind;
  while (reader.next(name, kind)) {
    if (name.size() <= 6 || name[0] != '.' || name.compare(name.size() - 5, 5, ".part") != 0) continue;
    if (kind != platform::EntryKind::Regular) continue;
    if (platform::removeFile(withTrailingSeparator(folder) + name) == 0) ++removed;
  }
  if (removed > 0) syncFolder(folder);
  return removed;
}

}  // namespace integrador
