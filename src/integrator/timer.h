// The cycle timer: a re-armable interval checked by the service's polling loop.
//
// Enabling it (from disabled) starts a full interval from that moment; an interval of 0 never
// fires. It delivers nothing by itself: the service thread asks `due()` between its sleeps, so
// a cycle never overlaps another cycle or a stop request.
#pragma once

#include <chrono>
#include <cstdint>

namespace integrador {

class TTimer {
 public:
  using Clock = std::chrono::steady_clock;

  bool enabled() const { return enabled_; }
  uint32_t interval() const { return interval_; }  // milliseconds

  void setInterval(uint32_t ms) { interval_ = ms; }
  void setEnabled(bool on) {
    if (on && !enabled_) armedAt_ = Clock::now();
    enabled_ = on;
  }
  bool due(Clock::time_point now = Clock::now()) const {
    return enabled_ && interval_ > 0 && now - armedAt_ >= std::chrono::milliseconds(interval_);
  }

 private:
  bool enabled_ = false;
  uint32_t interval_ = 1000;
  Clock::time_point armedAt_{};
};

}  // namespace integrador
