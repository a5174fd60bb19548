// One process per configuration folder: an exclusive hold on a lock file of the folder, which the
// system gives back when the process ends, however it ends (a crash, a kill, a power cut), so a
// holder that is gone never keeps the next one out.
//
// holdLockFile opens or creates `path` and takes the hold without waiting. Taken: the file's text
// becomes `holder` (when the file may be written: one made by another account may only be read,
// and is held all the same) and the hold lasts as long as the returned FileHold. Held by another
// process: nothing is taken, and `heldBy` is what that process wrote (empty when it wrote
// nothing). Throws std::runtime_error when the file can be neither opened nor created. Links are
// not followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace integrador::platform {

class FileHold {
 public:
  FileHold() = default;
  ~FileHold();
  FileHold(FileHold&& other) noexcept;
  FileHold& operator=(FileHold&& other) noexcept;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

 private:
  friend std::optional<FileHold> holdLockFile(const std::string&, const std::string&, std::string&);
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

std::optional<FileHold> holdLockFile(const std::string& path, const std::string& holder, std::string& heldBy);

// This process's identifier.
long currentProcessId();

}  // namespace integrador::platform
