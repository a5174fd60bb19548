// Making files and folder entries durable: on the disk, so that a power cut keeps them.
//
// What is durable is only what was flushed: a file's bytes once the file itself is flushed, a name
// once the folder holding it is flushed (after a rename between folders: the new name once the
// target folder is flushed, the old one gone once the source folder is). Nothing here relies on a
// flush of a whole file system or on the order in which a file system writes: such flushes are
// no-ops on many FUSE and network file systems, which still report success.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace integrador {

// Flushes the files at `paths` (their bytes and times; not their names), several at once from a
// few threads, so a journaling file system commits them together instead of once per file. Each
// file is opened for writing (its owner may: a flush through a read-only handle is not honoured
// everywhere); `beforeFlush`, when given, runs on that handle just before its flush, with the
// file's index, to set what must reach the disk with the bytes (a read-only mode, set there, does
// not stand in the way). Returns one error number per path, in order (0: flushed; the error of
// `beforeFlush` when it returned one). Marks progress as each file is flushed. Throws only std::bad_alloc, before any file is touched;
// a helper that cannot be started, or an exception inside one, never ends the process: what it
// would have done is done by the others, or counted as that file's error (ENOMEM).
using BeforeFlush = std::function<int(size_t index, platform::OpenFile& file)>;
std::vector<int> flushFilesTogether(const std::vector<std::string>& paths, const BeforeFlush& beforeFlush = {});

// Test hook: runs before each helper thread of flushFilesTogether is started; a throw stands for a
// system out of threads or memory. nullptr (the default) for none.
void setFlushHelperStartHookForTesting(void (*hook)());

// Flushes the folder entry of `path` (a file just created or renamed into it) to the disk; 0, or
// the system's error number.
int syncFolderOf(const std::string& path);

// Flushes the folder `folder` itself (its entries: the names created, renamed or removed in it);
// 0, or the system's error number. A folder the system refuses to flush by handle (Windows; see
// platform::flushFolder) is logged once per folder and process as a warning, then taken as it
// is: its names are as durable as the file system's journal keeps them.
int syncFolder(const std::string& folder);

// Test hook: the folder flush syncFolder calls, in place of platform::flushFolder; nullptr (the
// default) for that one.
void setFolderFlushForTesting(int (*flush)(const std::string& folder));

// Creates the folder `path` (one level) unless it exists and, when it was created, flushes the
// folder that holds it, so the new folder keeps its name after a power cut. False when it could
// not be made (the caller's next operation in it reports why).
bool createFolderDurably(const std::string& path);

}  // namespace integrador
