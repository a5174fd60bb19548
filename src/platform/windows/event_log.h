// The service's entries in the Windows Application event log.
//
// Entries go under an event source of the service's name whose messages come from the
// executable's own message table (event_messages.mc), so Event Viewer shows each entry's text
// instead of "The description for Event ID ... cannot be found". /INSTALL registers the source
// (HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<name>: EventMessageFile, the
// executable; TypesSupported) and /UNINSTALL removes it.
#pragma once

#include <windows.h>

#include <string>

namespace integrador::platform {

// The kinds of entry the service writes, each an error with its own event identifier.
enum class ServiceEvent { StartFailed, Stalled };
constexpr ServiceEvent kServiceEvents[] = {ServiceEvent::StartFailed, ServiceEvent::Stalled};

// The message identifier of `event` in the message table, severity bits included: what
// ReportEvent and FormatMessage take (Event Viewer shows its low 16 bits as the Event ID).
DWORD eventMessageId(ServiceEvent event);

// Writes `message` as an entry of `event` under the source `source`; nothing when the event log
// cannot be reached. Never throws but std::bad_alloc.
void reportServiceEvent(const std::string& source, ServiceEvent event, const std::string& message);

// Registers `source` with `executable` (absolute, UTF-8) as its message file, replacing an earlier
// registration; throws std::runtime_error with the system's reason.
void registerEventSource(const std::string& source, const std::string& executable);
// Removes the registration; nothing when there is none. Throws std::runtime_error with the
// system's reason when it is there and cannot be removed.
void removeEventSource(const std::string& source);

}  // namespace integrador::platform
