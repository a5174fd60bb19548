// The systemd unit that runs one service instance, confined to what the service needs (the
// Linux side of platform/service_install.h).
//
// installUnit writes "<name>.service" into unitFolder() and, when systemd is running and the unit
// folder is systemd's own (no INTEGRADOR_UNIT_DIR), reloads systemd and enables the unit;
// uninstallUnit disables it (under the same condition) and removes the file.
// Both throw std::runtime_error with the system's error text when the file cannot be written or
// removed, and installUnit also when "systemctl enable" fails (the file then stays); a failing
// daemon-reload or disable is ignored.
//
// The unit lets the service write only into its own folder, the folders its configuration names
// (read when the unit is written: a changed configuration needs the unit written again) and its
// runtime folder; the rest of the file system is read-only, home folders are hidden (read-only
// when one of the service's own paths lies there), /tmp is private, and the process has no
// capability, no device, no new privileges, no writable-and-executable memory and only the system
// calls and socket families a network service uses.
#pragma once

#include <string>
#include <vector>

namespace integrador::platform {

// /etc/systemd/system, or the folder named by INTEGRADOR_UNIT_DIR.
std::string unitFolder();

// What a unit names. Paths are absolute and UTF-8; folders may end in "/" or not.
struct UnitSettings {
  std::string name;         // srvIntegradorNDD<SrvID>
  std::string description;
  std::string executable;
  std::string dir;          // the service folder (--dir): writable, must exist when the unit starts
  std::vector<std::string> folders;  // other writable folders; one missing at start is skipped
  std::string user;         // account the service runs as; empty: root
  std::string group;        // its group; empty: the user's own
  int watchdogSeconds = 0;  // WatchdogSec= (see watchdog.h); 0: no watchdog
};

// Text of the unit: Type=notify, Restart=on-failure, ExecStart = `executable` --dir `dir`, the
// embedded engine's lock folder FIREBIRD_LOCK in the unit's own runtime folder /run/`name`,
// User=/Group= when a user is given, and the confinement described above, with one
// ReadWritePaths= line for `dir` and one for each folder.
std::string buildUnitText(const UnitSettings& unit);

// Quotes one word for an ExecStart line.
std::string quoteExecArg(const std::string& arg);

// Quotes one path for a ReadWritePaths= line; `mayBeMissing` adds the "-" prefix that makes
// systemd skip a path that does not exist instead of refusing to start.
std::string quoteUnitPath(const std::string& path, bool mayBeMissing);

// The paths of every ReadWritePaths= line of a unit text (quotes, escapes, "%%" and the "-"/"+"
// prefixes undone; an empty assignment clears the list), each without a trailing "/".
std::vector<std::string> unitWritablePaths(const std::string& unitText);

// Whether `folder` is one of `writable` or lies below one of them.
bool folderIsWritable(const std::string& folder, const std::vector<std::string>& writable);

// The account that owns `dir`, as user and group names (numbers when the system has no name for
// them); both empty when root owns it or the folder cannot be read.
struct Account {
  std::string user;
  std::string group;
};
Account folderOwner(const std::string& dir);

// Warnings about paths of the unit that its confinement hides from the service (a private /tmp):
// one text per such path, empty when there is none.
std::vector<std::string> hiddenPathWarnings(const UnitSettings& unit);

bool systemdRunning();

// Returns the unit file's path.
std::string installUnit(const UnitSettings& unit);
std::string uninstallUnit(const std::string& name);

}  // namespace integrador::platform
