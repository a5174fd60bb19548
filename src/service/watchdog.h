// The watchdog of the service: the period derived from the configuration, the heartbeat sent
// only while the work moves on, and, where the service manager has no watchdog of its own, the
// end of a service whose work stalled.
//
// The rule: the longest wait the configuration allows without a progress mark (a statement within
// TimeoutComando, a web service's connection within TimeoutConexao or exchange within Timeout,
// the 30-second pause after a failed logon) plus 30 seconds is the stall limit; the watchdog
// period is twice that (systemd's WatchdogSec). The heartbeat thread beats every quarter of the
// manager's period while the last progress mark (common/progress.h) is younger than half of it,
// so a service thread stuck for longer than the stall limit stops the beats and systemd kills and
// restarts the service (Restart=on-failure). Windows' service control manager watches no beats:
// there the heartbeat only advances the checkpoint of a pending start or stop, and once the work
// has not moved for the whole watchdog period the service logs it (Error) and ends itself with
// kStalledExitCode, which the manager's failure actions answer with a restart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "integrator/parameters.h"
#include "platform/service_host.h"

namespace integrador {

// The exit code of a service that ended itself because its work stalled.
constexpr int kStalledExitCode = 3;

// The watchdog period (WatchdogSec) for these settings, and for those of the service folder's
// Parametros.ini (its defaults when there is none).
int watchdogSeconds(const RParametroSistema& p);
int configuredWatchdogSeconds();

// Whether a heartbeat is due at `now` for a service whose last progress mark was at `last`, with
// the manager's watchdog period `period`.
bool heartbeatDue(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last,
                  std::chrono::microseconds period);
// Whether a service whose last progress mark was at `last` has stalled at `now`: its work has not
// moved for the whole watchdog period `period` (the heartbeat stopped at half of it).
bool stalled(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last,
             std::chrono::microseconds period);

// From construction to destruction, on a thread of its own, watches the service `service` (its
// name for the manager) as platform::workWatch says for the configured watchdog period: beats
// (platform::notifyAlive) while heartbeatDue says so, and where the process must end itself on a
// stall, ends it once `stalled` says so: the line "Service stalled: ..." goes to the daily log
// (Error; waited for at most 10 seconds, as the log's volume may be what stalled), then
// platform::endStalledService with kStalledExitCode. Does nothing when the manager watches
// nothing. Never throws from its thread.
class Heartbeat {
 public:
  explicit Heartbeat(std::string service);
  ~Heartbeat();
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

 private:
  void watch(platform::WorkWatch watch);

  std::string service_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace integrador
