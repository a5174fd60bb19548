// Runs the service executable as a child process, for the tests of its command line.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include <string>
#include <vector>

#include "support/test_support.h"

// In a forked child: becomes srvIntegradorNDD with `args` (exit code 127 when it cannot).
[[noreturn]] inline void execService(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  const std::string exe = testsupport::binDir() + "/srvIntegradorNDD";
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  ::_exit(127);
}

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs srvIntegradorNDD with `args` and extra environment entries ("NAME=value"); waits for its end.
// `user`, when given, is the account it runs as (the test must run as root).
inline RunResult runBinary(const std::vector<std::string>& args, const std::vector<std::string>& envs = {},
                           const std::string& user = "") {
  testsupport::TempDir tmp;
  const std::string outPath = tmp.path() + "out", errPath = tmp.path() + "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    for (const auto& kv : envs) ::putenv(const_cast<char*>(kv.c_str()));
    if (!user.empty()) {
      const passwd* pw = ::getpwnam(user.c_str());
      if (pw == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
        ::_exit(126);
    }
    execService(args);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = testsupport::readFile(outPath);
  r.err = testsupport::readFile(errPath);
  return r;
}

// Runs srvIntegradorNDD with `args` as runBinary does, but with its standard error on a
// pseudo-terminal, as when an operator runs it from a terminal; `err` is what the terminal showed
// (its line ends are CR LF).
inline RunResult runBinaryOnTerminal(const std::vector<std::string>& args) {
  RunResult r;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
  const std::string terminal = ::ptsname(master);
  testsupport::TempDir tmp;
  const std::string outPath = tmp.path() + "out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int t = ::open(terminal.c_str(), O_RDWR);
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    ::dup2(o, 1);
    ::dup2(t, 2);
    execService(args);
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) r.err.append(buffer, static_cast<size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = testsupport::readFile(outPath);
  return r;
}

// The foreground service on `folder` (or, with `once`, one cycle of `--once`), started as systemd
// starts it (NOTIFY_SOCKET set, standard output discarded); killed with SIGKILL on destruction if
// it is still running.
class ForegroundService {
 public:
  // `socketName`: the notification socket's file in `folder` (another one for a second service there).
  explicit ForegroundService(const std::string& folder, bool once = false, const std::vector<std::string>& envs = {},
                             const std::string& socketName = "notify.sock")
      : socketPath_(folder + socketName) {
    sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath_.c_str());
    if (sock_ < 0 || ::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    const std::string notifyEnv = "NOTIFY_SOCKET=" + socketPath_;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::putenv(const_cast<char*>(notifyEnv.c_str()));
      for (const auto& kv : envs) ::putenv(const_cast<char*>(kv.c_str()));
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      const std::string exe = testsupport::binDir() + "/srvIntegradorNDD";
      ::execl(exe.c_str(), exe.c_str(), "--dir", folder.c_str(), once ? "--once" : static_cast<char*>(nullptr),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ForegroundService() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (sock_ >= 0) ::close(sock_);
  }
  ForegroundService(const ForegroundService&) = delete;
  ForegroundService& operator=(const ForegroundService&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Whether READY=1 came within `seconds` (it follows the start delay and the first cycle). The
  // notifications that came before it are kept (notifications()).
  bool waitReady(int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (;;) {
      char buf[4096] = {};
      const ssize_t n = ::recv(sock_, buf, sizeof buf - 1, 0);
      if (n <= 0) return false;
      notifications_.emplace_back(buf, static_cast<size_t>(n));
      if (notifications_.back().find("READY=1") != std::string::npos) return true;
    }
  }
  // The notifications that arrive within `ms` milliseconds from now, each with when it came.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> collect(int ms) {
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
      timeval tv{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
      ::setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char buf[4096] = {};
      const ssize_t n = ::recv(sock_, buf, sizeof buf - 1, 0);
      if (n > 0) got.emplace_back(std::chrono::steady_clock::now(), std::string(buf, static_cast<size_t>(n)));
    }
    return got;
  }
  // Every notification received so far by waitReady, in order (one datagram each).
  const std::vector<std::string>& notifications() const { return notifications_; }

  void signal(int sig) const { ::kill(pid_, sig); }

  // The exit code, or -1 when the process did not exit normally (a signal ended it) or was
  // still running `seconds` later (it is then killed with SIGKILL: a hang).
  int waitExit(int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 20; ++i) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(50000);
    }
    return -1;  // the destructor kills it
  }

 private:
  std::string socketPath_;
  std::vector<std::string> notifications_;
  int sock_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
};

struct ServiceRun {
  bool ready = false;  // READY=1 came within the time-out
  int exitCode = -1;   // after SIGTERM
  std::vector<std::string> notifications;  // up to READY=1
};

// Runs the foreground service on `folder` as systemd does, waits (bounded) for READY=1, which
// comes after the start delay and the first cycle, then stops it with SIGTERM.
inline ServiceRun runServiceUntilReady(const std::string& folder) {
  ServiceRun run;
  ForegroundService service(folder);
  if (!service.started()) return run;
  run.ready = service.waitReady(60);
  run.notifications = service.notifications();
  service.signal(SIGTERM);
  run.exitCode = service.waitExit(60);
  return run;
}
