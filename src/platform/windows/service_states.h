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

}  // namespace integrador::platform
