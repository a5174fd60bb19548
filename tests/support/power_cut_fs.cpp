#include "support/power_cut_fs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace testsupport {
namespace {

std::string program() { return testsupport::binDir() + "/powercut-fs"; }

std::string status(const std::string& file) {
  const std::string text = exists(file) ? readFile(file) : "";
  return text.substr(0, text.find('\n'));
}

}  // namespace

PowerCutFs::PowerCutFs(std::string backing, std::string mountpoint)
    : backing_(std::move(backing)), mountpoint_(std::move(mountpoint)) {
  status_ = backing_;
  while (!status_.empty() && status_.back() == '/') status_.pop_back();
  status_ += ".status";
}

PowerCutFs::~PowerCutFs() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::umount2(mountpoint_.c_str(), MNT_DETACH);
  ::unlink(status_.c_str());
}

bool PowerCutFs::available() {
  return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0 && ::access(program().c_str(), X_OK) == 0;
}

void PowerCutFs::mount(const std::string& freezeAt, const std::string& slow) {
  ::unlink(status_.c_str());
  std::vector<std::string> args = {program(), backing_, mountpoint_, "--status", status_};
  if (!freezeAt.empty()) {
    args.push_back("--freeze-at");
    args.push_back(freezeAt);
  }
  if (!slow.empty()) {
    args.push_back("--slow");
    args.push_back(slow);
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  for (int i = 0; i < 1000; ++i) {
    if (status(status_) == "mounted") return;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  throw std::runtime_error("powercut-fs did not mount " + mountpoint_);
}

std::string PowerCutFs::operations() const {
  std::string text = exists(status_) ? readFile(status_) : "";
  text = text.substr(std::min(text.size(), text.find('\n') + 1));
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (!out.empty()) out += ", ";
    out += text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

bool PowerCutFs::frozen() const { return status(status_) == "frozen"; }

void PowerCutFs::cut() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGUSR1);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  ::umount2(mountpoint_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
