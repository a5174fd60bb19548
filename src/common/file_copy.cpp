#include "common/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/file_flush.h"
#include "common/file_writer.h"
#include "common/progress.h"
#include "platform/file_system.h"

namespace integrador {
namespace {

using platform::EntryKind;
using platform::EntryStatus;
using platform::OpenFile;

[[noreturn]] void copyFailure(const std::string& source, const std::string& target, int error) {
  throw std::runtime_error("cannot copy " + source + " to " + target + ": " + platform::errorText(error));
}

// Writes the copy of `source` under `temp` (the temporary of `target`) and answers the source's
// status. When `durable`, the copy takes the source's times and permission bits and is flushed to
// the disk; otherwise it is only sent on its way there (a later flush finds less to do) and keeps
// the owner's write permission, so that the flush that finishes it (finishStagedCopy) can open it
// again whatever the source's mode. The temporary is removed on failure.
platform::EntryStatus writeCopy(const std::string& source, const std::string& target, const std::string& temp,
                                bool durable) {
  auto fail = [&](int error) {
    platform::removeFile(temp);
    copyFailure(source, target, error);
  };
  int error = 0;
  OpenFile in = OpenFile::forReading(source, error);
  if (!in.isOpen()) copyFailure(source, target, error);
  const EntryStatus st = in.status();
  if (st.error != 0) copyFailure(source, target, st.error);
  if (st.kind != EntryKind::Regular) copyFailure(source, target, EINVAL);
  // A fresh temporary: whatever is at its name (a run cut short left it, or a link was planted
  // there) is removed and the creation tried once more.
  OpenFile out = OpenFile::forWriting(temp, OpenFile::Create::Exclusive, true, error);
  if (!out.isOpen() && error == EEXIST) {
    platform::removeFile(temp);
    out = OpenFile::forWriting(temp, OpenFile::Create::Exclusive, true, error);
  }
  if (!out.isOpen()) copyFailure(source, target, error);
  char buffer[64 * 1024];
  for (;;) {
    const int64_t n = in.read(buffer, sizeof buffer, error);
    if (n < 0) fail(error);
    if (n == 0) break;
    if ((error = out.writeAll(std::string_view(buffer, static_cast<size_t>(n)))) != 0) fail(error);
  }
  if (durable) {
    // The original's permission bits whatever the umask, and its times, through the handle that
    // flushes them with the bytes.
    if ((error = out.setTimesAndMode(st)) != 0) fail(error);
    if ((error = out.flush()) != 0) fail(error);
  } else {
    out.startWriteback();
  }
  if ((error = out.close()) != 0) fail(error);
  return st;
}

}  // namespace

void copyFileKeepingTime(const std::string& source, const std::string& target) {
  const std::string temp = temporaryNameOf(target);
  // On the disk before it takes its name: after a power cut the name holds the whole copy or
  // nothing, never an empty file.
  writeCopy(source, target, temp, true);
  auto fail = [&](int error) {
    platform::removeFile(temp);
    copyFailure(source, target, error);
  };
  if (const int error = platform::renameReplacing(temp, target); error != 0) fail(error);
  if (const int error = syncFolderOf(target); error != 0) fail(error);
}

bool isCopyInPlace(const std::string& target) {
  const EntryStatus st = platform::entryStatus(target);
  return st.kind == EntryKind::Regular && st.size > 0;
}

CopyBatch::~CopyBatch() {
  for (const Copy& copy : copies_)
    if (!copy.published) platform::removeFile(temporaryNameOf(copy.target));
}

size_t CopyBatch::stage(const std::string& source, const std::string& target) {
  Copy copy{source, target};
  if (isCopyInPlace(target)) {
    copy.present = true;
  } else {
    copy.original = writeCopy(source, target, temporaryNameOf(target), false);
  }
  copies_.push_back(std::move(copy));
  return copies_.size() - 1;
}

void CopyBatch::publish() {
  std::vector<size_t> staged;
  std::vector<std::string> temporaries;
  for (size_t i = 0; i < copies_.size(); ++i) {
    if (copies_[i].present) continue;
    staged.push_back(i);
    temporaries.push_back(temporaryNameOf(copies_[i].target));
  }
  if (staged.empty()) return;
  // Every copy flushed before any of them takes its name, all of them at once: after a power cut
  // a name holds its whole copy or is not there. Each takes its original's times and mode through
  // the handle that flushes it, so a read-only original's copy is flushed all the same.
  const std::vector<int> errors = flushFilesTogether(temporaries, [&](size_t k, OpenFile& file) {
    return file.setTimesAndMode(copies_[staged[k]].original);
  });
  std::vector<std::string> folders;
  for (size_t k = 0; k < staged.size(); ++k) {
    Copy& copy = copies_[staged[k]];
    const std::string& temp = temporaries[k];
    const int error = errors[k] != 0 ? errors[k] : platform::renameReplacing(temp, copy.target);
    markProgress();
    if (error != 0) {
      copy.failure = "cannot copy " + copy.source + " to " + copy.target + ": " + platform::errorText(error);
      platform::removeFile(temp);
      continue;
    }
    copy.published = true;
    const size_t slash = copy.target.find_last_of(platform::pathSeparators());
    const std::string folder = slash == std::string::npos ? "." : copy.target.substr(0, slash + 1);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    if (const int error = syncFolder(folder); error != 0)
      throw std::runtime_error("cannot flush the folder " + folder + ": " + platform::errorText(error));
    markProgress();
  }
}

const std::string& CopyBatch::failure(size_t index) const { return copies_.at(index).failure; }

void moveFileKeepingExisting(const std::string& source, const std::string& target) {
  auto fail = [&](int error) {
    throw std::runtime_error("cannot move " + source + " to " + target + ": " + platform::errorText(error));
  };
  const EntryStatus src = platform::entryStatus(source);
  if (src.error != 0) fail(src.error);
  if (src.kind != EntryKind::Regular) fail(EINVAL);  // a link or a special file is never moved nor copied
  // Only a regular, non-empty file counts as an earlier copy. An empty one is what a power cut
  // left; a link or anything else planted there is replaced, never written through.
  const EntryStatus existing = platform::entryStatus(target);
  const bool present = existing.error == 0;
  const bool keep = present && existing.kind == EntryKind::Regular && !(existing.size == 0 && src.size > 0);
  if (keep) {
    deleteFile(source);
    return;
  }
  if (present) {
    const int error = platform::renameReplacing(source, target);
    if (error == 0) return;
    if (error != EXDEV) fail(error);
  } else {
    const int error = platform::renameKeepingExisting(source, target);
    if (error == 0) return;
    if (error == EEXIST) {  // it appeared meanwhile: keep it
      deleteFile(source);
      return;
    }
    if (error != EXDEV) fail(error);
  }
  // Another file system: the content is copied.
  copyFileKeepingTime(source, target);
  deleteFile(source);
}

void moveFileDurably(const std::string& source, const std::string& target) {
  moveFileKeepingExisting(source, target);
  // The new name first: flushing the source's folder first could leave the file with no name.
  for (const std::string* path : {&target, &source}) {
    if (const int error = syncFolderOf(*path); error != 0)
      throw std::runtime_error("moved " + source + " to " + target + " but cannot flush its folder: " +
                               platform::errorText(error));
  }
}

void deleteFile(const std::string& path) {
  if (const int error = platform::removeFile(path); error != 0)
    throw std::runtime_error("cannot delete " + path + ": " + platform::errorText(error));
}

}  // namespace integrador
