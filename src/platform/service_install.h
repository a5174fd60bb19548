// Registering the service with the system's service manager (Linux: a confined systemd unit, see
// posix/systemd_unit.h; Windows: the service control manager, started automatically with the
// system), and reading back what an installed one may write.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace integrador::platform {

// What the manager is told. Paths are absolute, UTF-8, "/" separators.
struct ServiceDefinition {
  std::string name;         // srvIntegradorNDD<SrvID>
  std::string displayName;  // also the unit's description
  std::string executable;
  std::string dir;                   // the service folder (--dir)
  std::vector<std::string> folders;  // other folders it writes into (a confining manager allows them)
  int watchdogSeconds = 0;           // 0: no watchdog
};

// Registers the service (replacing an earlier registration of the same name) and returns where
// it is kept: the unit file; on Windows the service control manager's entry. Throws
// std::runtime_error with the system's reason.
std::string installService(const ServiceDefinition& service);
// Removes the registration (stopping nothing: the caller stops the service first) and returns
// where it was; throws std::runtime_error with the system's reason.
std::string uninstallService(const std::string& name);

// Paths of `service` that the manager's confinement would hide from it, one text each.
std::vector<std::string> serviceInstallWarnings(const ServiceDefinition& service);

// An installed service as its manager keeps it.
struct InstalledService {
  std::string where;       // the unit file, the service control manager's entry
  bool readable = true;    // false: it is there but its definition cannot be read
  bool confined = false;   // the manager lets it write only into `writable` (and below)
  std::vector<std::string> writable;
};
// Nothing when no service of that name is installed.
std::optional<InstalledService> installedService(const std::string& name);
// Whether a confined service may write into `folder`.
bool mayWriteInto(const InstalledService& service, const std::string& folder);

}  // namespace integrador::platform
