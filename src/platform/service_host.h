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
// How often the manager expects notifyAlive; zero when it watches nothing.
std::chrono::microseconds watchdogPeriod();

}  // namespace integrador::platform
