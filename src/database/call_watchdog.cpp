#include "database/call_watchdog.h"

#include <utility>

#include "common/progress.h"

namespace integrador {

CallWatchdog::CallWatchdog(std::function<void()> onExpiry) : onExpiry_(std::move(onExpiry)) {}

CallWatchdog::~CallWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CallWatchdog::setLimit(int seconds) { limitSeconds_ = seconds < 1 ? 1 : seconds; }

void CallWatchdog::arm() {
  markProgress();
  bool wakeThread = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    expired_ = false;
    ++call_;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds_);
    if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
    wakeThread = idle_;
  }
  if (wakeThread) wake_.notify_one();
}

bool CallWatchdog::disarm() {
  markProgress();
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = false;
  return expired_;
}

void CallWatchdog::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (!armed_ || expired_) {  // no call, or the running one has been ended already
      idle_ = true;
      wake_.wait(lock, [this] { return stop_ || (armed_ && !expired_); });
      idle_ = false;
      continue;
    }
    // Calls that end in time are not signalled: the thread sleeps to the deadline it knows and
    // then looks at whichever call runs by then.
    const uint64_t call = call_;
    const auto deadline = deadline_;
    wake_.wait_until(lock, deadline, [this] { return stop_; });
    if (!stop_ && armed_ && call_ == call && std::chrono::steady_clock::now() >= deadline) {
      expired_ = true;
      onExpiry_();
    }
  }
}

std::string noAnswerMessage(int seconds) {
  return "No answer from the database within " + std::to_string(seconds) + " s: connection closed";
}

}  // namespace integrador
