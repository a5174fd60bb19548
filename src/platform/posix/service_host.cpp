#include "platform/service_host.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace integrador::platform {
namespace {

void (*g_onStop)() = nullptr;

void onStopSignal(int) {
  if (g_onStop != nullptr) g_onStop();
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

// The signals are blocked in every thread and taken by waitForStopRequest, so none of them
// interrupts a system call: the Firebird engine, on the next call that opens one of its lock
// files, loops forever while errno says EINTR. The handler only serves a thread that a library
// might start with the signals unblocked.
void takeStopRequests(void (*onStop)()) {
  g_onStop = onStop;
  const sigset_t signals = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool waitForStopRequest(std::chrono::milliseconds timeout) {
  const sigset_t signals = stopSignals();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  const timespec wait{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
  const int sig = ::sigtimedwait(&signals, nullptr, &wait);
  errno = 0;  // the wait's EAGAIN goes no further
  return sig == SIGTERM || sig == SIGINT;
}

int runServiceHost(const std::function<int()>& body) { return body(); }

void notifyReady() { ::sd_notify(0, "READY=1"); }

void notifyStopping() { ::sd_notify(0, "STOPPING=1"); }

void notifyStatus(const std::string& text) { ::sd_notifyf(0, "STATUS=%s", text.c_str()); }

void notifyStartFailure(const std::string& /*name*/, const std::string& message) { notifyStatus(message); }

void notifyAlive() { ::sd_notify(0, "WATCHDOG=1"); }

// systemd's watchdog (WatchdogSec of the unit, written by /INSTALL from the same configuration)
// kills a service that stops beating: the process never needs to end itself.
WorkWatch workWatch(std::chrono::seconds /*configured*/) {
  WorkWatch watch;
  uint64_t usec = 0;
  if (::sd_watchdog_enabled(0, &usec) > 0) watch.period = std::chrono::microseconds(usec);
  return watch;
}

void endStalledService(const std::string& /*name*/, const std::string& message, int exitCode) {
  notifyStatus(message);
  ::_exit(exitCode);
}

}  // namespace integrador::platform
