// Making files and folder entries durable: on the disk, so that a power cut keeps them.
//
// What is durable is only what was flushed: a file's bytes once the file itself is flushed, a name
// once the folder holding it is flushed (after a rename between folders: the new name once the
// target folder is flushed, the old one gone once the source folder is). Nothing here relies on a
// flush of a whole file system or on the order in which a file system writes: such flushes are
// no-ops on many FUSE and network file systems, which still report success.
#pragma once

#include <string>
#include <vector>

namespace integrador {

// Flushes the files at `paths` (their bytes and times; not their names), several at once from a
// few threads, so a journaling file system commits them together instead of once per file.
// Returns one error number per path, in order (0: flushed). Never throws.
std::vector<int> flushFilesTogether(const std::vector<std::string>& paths);

// Flushes the folder entry of `path` (a file just created or renamed into it) to the disk; 0, or
// the system's error number.
int syncFolderOf(const std::string& path);

// Flushes the folder `folder` itself (its entries: the names created, renamed or removed in it);
// 0, or the system's error number.
int syncFolder(const std::string& folder);

// Creates the folder `path` (one level) unless it exists and, when it was created, flushes the
// folder that holds it, so the new folder keeps its name after a power cut. False when it could
// not be made (the caller's next operation in it reports why).
bool createFolderDurably(const std::string& path);

}  // namespace integrador
