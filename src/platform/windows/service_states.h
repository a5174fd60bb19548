// The order of the states a service reports to the service control manager.
//
// A service's states only move forward: start pending, running, stop pending, stopped. Once a
// stop is pending nothing but stopped may follow, so a stop taken while the service starts (its
// start delay, its first cycle) never shows it running; once stopped, nothing follows. A pending
// state may be reported again (its checkpoint advances).
#pragma once

#include <windows.h>

namespace integrador::platform {

// Whether `next` may be reported after `current` (0: nothing reported yet).
bool mayReportState(DWORD current, DWORD next);

// The exit code a stalled service reports with its end, from the state it was in: `exitCode`
// (an error, which the failure actions answer with a restart), but none while a stop is pending:
// a service asked to stop is not started again.
DWORD stalledServiceExitCode(DWORD current, DWORD exitCode);

}  // namespace integrador::platform
