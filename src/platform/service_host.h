// The process as the system's service manager runs it (Linux: systemd, Type=notify; Windows: the
// service control manager), and the stop requests that reach it from outside.
//
// Stop requests (SIGTERM and SIGINT; on Windows the service control manager's stop and shutdown
// and a console's Ctrl+C or close) never interrupt the work: takeStopRequests routes them to a
// callback that only sets a flag, and to waitForStopRequest, which the service loop sleeps in.
// Notifications to a manager that is not there (a process started by hand) do nothing. Nothing
// here throws but std::bad_alloc, except where said.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace integrador::platform {

// Routes the stop requests to `onStop` (called from a handler: it may only set an atomic flag)
// and to waitForStopRequest. On Linux the signals are blocked in the calling thread and in every
// thread it starts afterwards, so that no system call of a library is interrupted by one (call it
// first thing in the process); a broken pipe is ignored rather than fatal.
void takeStopRequests(void (*onStop)());

// Waits up to `timeout`; true when a stop request arrived meanwhile (also before the call, not
// yet taken by an earlier wait).
bool waitForStopRequest(std::chrono::milliseconds timeout);

// Runs `body` as the service when the service manager started the process (Windows: through the
// service control manager's dispatcher, under the name it gives, reporting the service stopped
// with `body`'s exit code), or directly otherwise; returns `body`'s exit code.
int runServiceHost(const std::function<int()>& body);

// The service has started its work (systemd: READY=1; Windows: running, accepting stop).
// Windows: the states reported to the service control manager only move forward and nothing but
// stopped follows a pending stop (windows/service_states.h), so after a stop taken during the
// start delay or the first cycle this reports nothing: the service goes on to stop and end.
void notifyReady();
// The service is finishing its work (systemd: STOPPING=1; Windows: stop pending).
void notifyStopping();
// One line that says what the service is doing (systemd: STATUS=, shown by systemctl status).
void notifyStatus(const std::string& text);
// The start failed: `message` goes where the manager's operator looks (systemd: the status line;
// Windows: an error entry of the Application event log under the service's name).
void notifyStartFailure(const std::string& name, const std::string& message);
// The service's work moves on (systemd's watchdog: WATCHDOG=1; Windows: the checkpoint of a
// pending start or stop advances, so the manager keeps waiting for a long first cycle).
void notifyAlive();

// How the manager watches the service's work, for a service whose configuration allows
// `configured` without a progress mark (the watchdog period of service/watchdog.h).
struct WorkWatch {
  // How often the manager expects notifyAlive; zero when it watches nothing. systemd: WatchdogSec
  // of the unit (written by /INSTALL from the same figure). Windows, under the service control
  // manager: `configured`, also the wait hint of a pending start or stop.
  std::chrono::microseconds period{0};
  // The manager never ends a service whose work stopped moving (Windows' service control manager
  // has no watchdog): the service must end itself with endStalledService once its work has not
  // moved for `period`. False under systemd, whose watchdog kills it, and for a process started
  // by hand.
  bool endItselfOnStall = false;
};
WorkWatch workWatch(std::chrono::seconds configured);

// Ends the process at once, as a crash does: no destructor and no library's exit code runs (a
// stalled thread may hold a lock, a statement or a file of any of them; every durable write of
// the service holds against a crash). First the manager learns that the service failed: Windows:
// `message` as an error entry of the Application event log under `name`, then the service stopped
// with the service-specific error `exitCode`, which the failure actions /INSTALL sets answer with
// a restart (without an error when a stop was pending: a service asked to stop is not started
// again); elsewhere: `message` as the status line, then the exit with `exitCode`.
[[noreturn]] void endStalledService(const std::string& name, const std::string& message, int exitCode);

}  // namespace integrador::platform
