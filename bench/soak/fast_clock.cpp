// Preloaded into the service by bench/soak/soak.sh (SOAK_CLOCK=K): CLOCK_MONOTONIC runs K times as
// fast from the first reading, so that the waits the service measures on it (the start delay, the
// poll period, Intervalo) pass K times sooner and a soak goes through many cycles in little time.
// The wall clock and the sleeps themselves are untouched. Linux and glibc only.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime real_clock_gettime;
long long factor = 1;
long long base_ns = -1;
pthread_once_t once = PTHREAD_ONCE_INIT;

long long ns_of(const timespec* t) { return static_cast<long long>(t->tv_sec) * 1000000000LL + t->tv_nsec; }

void setup() {
  real_clock_gettime = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  const char* k = std::getenv("SOAK_CLOCK");
  if (k != nullptr && std::atoll(k) > 1) factor = std::atoll(k);
  timespec now{};
  real_clock_gettime(CLOCK_MONOTONIC, &now);
  base_ns = ns_of(&now);
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* t) noexcept {
  pthread_once(&once, setup);
  const int r = real_clock_gettime(id, t);
  if (r == 0 && id == CLOCK_MONOTONIC && factor > 1) {
    const long long fast = base_ns + (ns_of(t) - base_ns) * factor;
    t->tv_sec = fast / 1000000000LL;
    t->tv_nsec = fast % 1000000000LL;
  }
  return r;
}
