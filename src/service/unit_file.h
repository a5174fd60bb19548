// The systemd unit that runs one service instance.
//
// installUnit writes "<name>.service" into unitFolder() and, when systemd is running and the unit
// folder is systemd's own (no INTEGRADOR_UNIT_DIR), reloads systemd and enables the unit;
// uninstallUnit disables it (under the same condition) and removes the file.
// Both throw std::runtime_error with the system's error text when the file cannot be written or
// removed, and installUnit also when "systemctl enable" fails (the file then stays); a failing
// daemon-reload or disable is ignored.
#pragma once

#include <string>

namespace integrador {

// /etc/systemd/system, or the folder named by INTEGRADOR_UNIT_DIR.
std::string unitFolder();

// Text of the unit `name`: Type=notify, Restart=on-failure, ExecStart = `executable` --dir `dir`,
// the embedded engine's lock folder FIREBIRD_LOCK in the unit's own runtime folder /run/`name`.
std::string buildUnitText(const std::string& name, const std::string& description, const std::string& executable,
                          const std::string& dir);

// Quotes one word for an ExecStart line.
std::string quoteExecArg(const std::string& arg);

bool systemdRunning();

// Returns the unit file's path.
std::string installUnit(const std::string& name, const std::string& description, const std::string& executable,
                        const std::string& dir);
std::string uninstallUnit(const std::string& name);

}  // namespace integrador
