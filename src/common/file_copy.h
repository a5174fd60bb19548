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

namespace integrador {

void copyFileKeepingTime(const std::string& source, const std::string& target);

// Moves `source` (a regular file; anything else fails) to `target` unless a regular file named
// `target` exists, in which case `source` is only deleted (the existing file is kept unchanged) —
// except an empty one, which a power cut may have left, when `source` is not empty: that one is
// replaced, as is anything else at that name (a link is replaced, never written through). On the
// same file system the file is renamed (nothing is copied, the modification time stays);
// otherwise it is copied as above and then deleted. Errors: std::runtime_error naming the
// operation, the paths and the system reason; on failure `source` is still there.
void moveFileKeepingExisting(const std::string& source, const std::string& target);

// Deletes a file; std::runtime_error "cannot delete <path>: <system reason>" on failure.
void deleteFile(const std::string& path);

}  // namespace integrador
