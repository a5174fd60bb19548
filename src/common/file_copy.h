// File copy that keeps the source's modification time and permission bits, as an operating-system
// copy does. Only a regular file is copied or moved; no symbolic link is followed, neither at the
// source nor at the target (a link at the target's name is replaced, not written through).
//
// The bytes are written to a hidden temporary file beside the target (".<name>.part"), flushed to
// the disk and only then renamed into place (the folder flushed too), so the target never exists
// half-written, not even after a power cut: a later "does the copy exist?" test can trust what it
// finds. An existing target is replaced.
// Errors: std::runtime_error "cannot copy <source> to <target>: <system reason>"; the temporary
// file is removed on failure.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace integrador {

void copyFileKeepingTime(const std::string& source, const std::string& target);

// Whether `target` holds a copy already: a regular file that is not empty. An empty file (a
// power cut before an earlier copy reached the disk) or anything else (a link planted there) is
// no copy and is to be replaced.
bool isCopyInPlace(const std::string& target);

// Copies made as a group, with copyFileKeepingTime's guarantees at a lower cost: each `stage`
// writes its copy under its temporary name, unflushed and writable by its owner (nothing when
// isCopyInPlace(target) already); `publish` gives each staged copy its original's times and mode
// (a read-only original's too) and flushes it through one handle (the copies together, see
// flushFilesTogether), renames each flushed one into place and then flushes each folder once, so a copy's name appears only over
// the whole copy, and every published copy is named on the disk when publish returns. Progress
// is marked as each copy is flushed and named and each folder flushed (see common/progress.h):
// on a slow volume a long publish is work moving on.
// Errors: `stage` throws std::runtime_error as copyFileKeepingTime does (nothing is staged); a
// copy whose flush or rename fails is recorded in `failure` (its index from `stage`) and gets no
// name, the others going on; `publish` throws when a folder cannot be flushed (the copies may
// then have their names, which the next run finds in place). Temporaries not published are
// removed when the batch is destroyed.
class CopyBatch {
 public:
  CopyBatch() = default;
  ~CopyBatch();
  CopyBatch(const CopyBatch&) = delete;
  CopyBatch& operator=(const CopyBatch&) = delete;

  size_t stage(const std::string& source, const std::string& target);
  void publish();
  // Empty when the copy is in place (published, or there before).
  const std::string& failure(size_t index) const;

 private:
  struct Copy {
    std::string source;
    std::string target;
    platform::EntryStatus original;  // the source's times and mode, which the copy takes when flushed
    bool present = false;    // a copy was there already
    bool published = false;  // renamed into place by publish
    std::string failure;
  };
  std::vector<Copy> copies_;
};

// Moves `source` (a regular file; anything else fails) to `target` unless a regular file named
// `target` exists, in which case `source` is only deleted (the existing file is kept unchanged) —
// except an empty one, which a power cut may have left, when `source` is not empty: that one is
// replaced, as is anything else at that name (a link is replaced, never written through). On the
// same file system the file is renamed (nothing is copied, the modification time stays);
// otherwise it is copied as above and then deleted. Errors: std::runtime_error naming the
// operation, the paths and the system reason; on failure `source` is still there.
void moveFileKeepingExisting(const std::string& source, const std::string& target);

// moveFileKeepingExisting made durable: the target's folder is flushed, then the source's, so
// after a power cut the file is at its new name (still at its old one too, at worst), never lost.
// Errors as moveFileKeepingExisting, or std::runtime_error "moved <source> to <target> but cannot
// flush its folder: <system reason>" (the file is then at its new name, maybe not yet durably).
void moveFileDurably(const std::string& source, const std::string& target);

// Deletes a file; std::runtime_error "cannot delete <path>: <system reason>" on failure.
void deleteFile(const std::string& path);

}  // namespace integrador
