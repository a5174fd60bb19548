#include "common/progress.h"

#include <atomic>
#include <cstdint>

namespace integrador {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t>& lastMark() {
  static std::atomic<int64_t> mark{Clock::now().time_since_epoch().count()};
  return mark;
}

}  // namespace

void markProgress() noexcept { lastMark().store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

std::chrono::steady_clock::time_point lastProgress() noexcept {
  return Clock::time_point(Clock::duration(lastMark().load(std::memory_order_relaxed)));
}

}  // namespace integrador
