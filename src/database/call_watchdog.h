// The bound on every wait for a database server: a session runs each client-library call that
// may wait on its server inside `run`; when the call has not returned within the limit, the
// watchdog's own thread runs the session's `onExpiry`, which makes the call return by closing the
// connection from the client side (a frozen server or link would never answer a polite request),
// and `run` tells the session, which then drops the connection and reports the time-out.
//
// `onExpiry` runs while the call it ends is still inside `run`, never before nor after it, so it
// may use the handles of the open connection; it must not block.
//
// The thread starts with the first call and sleeps on a condition variable between deadlines: a
// call that returns in time costs a lock and, at most once per limit's span, a wake-up of the
// thread, however many calls follow each other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace integrador {

class CallWatchdog {
 public:
  explicit CallWatchdog(std::function<void()> onExpiry);
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  // The limit of the calls that start from now on (a value below 1 s counts as 1 s).
  void setLimit(int seconds);
  int limitSeconds() const { return limitSeconds_; }

  // Runs `call`; true when the limit passed during it and onExpiry ran.
  template <class Call>
  bool run(Call&& call) {
    arm();
    try {
      call();
    } catch (...) {
      disarm();
      throw;
    }
    return disarm();
  }

 private:
  void arm();
  bool disarm();
  void watch();

  std::function<void()> onExpiry_;
  int limitSeconds_ = 120;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = false;
  bool idle_ = false;      // the thread waits for a call, with no deadline
  bool armed_ = false;     // a call is running
  bool expired_ = false;   // onExpiry ran for the running call
  uint64_t call_ = 0;      // serial of the running call
  std::chrono::steady_clock::time_point deadline_;
};

// The message of a call abandoned after `seconds`.
std::string noAnswerMessage(int seconds);

}  // namespace integrador
