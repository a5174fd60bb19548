// The power-cut file system (tests/support/powercut/) mounted by a test: a folder whose unflushed
// writes and folder changes a power cut drops. See powercut_fs.cpp for the model.
//
// The test runs as root with /dev/fuse (available() says so). Mounting waits until the file
// system serves; the destructor detaches a mount still there, as after a cut.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class PowerCutFs {
 public:
  // `backing` holds the data; `mountpoint` is where the service sees it. Both exist.
  PowerCutFs(std::string backing, std::string mountpoint);
  ~PowerCutFs();
  PowerCutFs(const PowerCutFs&) = delete;
  PowerCutFs& operator=(const PowerCutFs&) = delete;

  static bool available();

  // Mounts; with `freezeAt` ("rename:12"), the 12th rename and everything after it block until
  // the cut; with `slow` ("fsync:300"), every fsync takes 300 ms more. Throws std::runtime_error
  // when the mount does not come up within 10 s.
  void mount(const std::string& freezeAt = "", const std::string& slow = "");
  // Whether the chosen operation was reached (nothing after it happened).
  bool frozen() const;
  // The power cut: the backing folder keeps only what was durable; the mount is gone after it.
  void cut();
  // After a cut: "write 12, fsync 30, ...", the operations of each kind the mount served.
  std::string operations() const;

 private:
  std::string backing_;
  std::string mountpoint_;
  std::string status_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
