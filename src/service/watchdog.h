// systemd's watchdog for the service: the unit's WatchdogSec= derived from the configuration, and
// the heartbeat (WATCHDOG=1) sent only while the work moves on.
//
// The rule: the longest wait the configuration allows without a progress mark (a statement within
// TimeoutComando, a web service's connection within TimeoutConexao or exchange within Timeout,
// the 30-second pause after a failed logon) plus 30 seconds is the stall limit; WatchdogSec is
// twice that. The heartbeat thread beats every quarter of WatchdogSec while the last progress mark
// (common/progress.h) is younger than half of it, so a service thread stuck for longer than the
// stall limit stops the beats and systemd kills and restarts the service (Restart=on-failure).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "integrator/parameters.h"

namespace integrador {

// WatchdogSec for these settings, and for those of the service folder's Parametros.ini (its
// defaults when there is none).
int watchdogSeconds(const RParametroSistema& p);
int configuredWatchdogSeconds();

// Whether a heartbeat is due at `now` for a service whose last progress mark was at `last`, with
// systemd's watchdog period `period`.
bool heartbeatDue(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last,
                  std::chrono::microseconds period);

// Beats (sd_notify WATCHDOG=1) from a thread of its own while heartbeatDue says so, from
// construction to destruction, when systemd asked for a watchdog (WATCHDOG_USEC); does nothing
// otherwise. Never throws from its thread.
class Heartbeat {
 public:
  Heartbeat();
  ~Heartbeat();
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

 private:
  void beat(std::chrono::microseconds period);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace integrador
