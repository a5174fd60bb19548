// The executable's command line.
//
//   srvIntegradorNDD [--dir DIR]                    run the service in the foreground (systemd Type=notify)
//   srvIntegradorNDD [--dir DIR] --once             one start (first cycle) and stop, then exit
//   srvIntegradorNDD [--dir DIR] --check            check the configuration, change nothing
//   srvIntegradorNDD [--dir DIR] /INSTALL [/SILENT]   register the service (platform/service_install.h)
//   srvIntegradorNDD [--dir DIR] /UNINSTALL [/SILENT] remove that registration
//   srvIntegradorNDD --help | --version
//
// INSTALL, UNINSTALL and SILENT take "/" or "-" and any letter case. runCommandLine returns the
// process exit code: 0 on success, 1 when the work failed (for --once: the start failed or the
// cycle logged an error entry; for --check: a check failed), 2 for a wrong command line.
#pragma once

#include <string>
#include <vector>

namespace integrador {

enum class Mode { Service, Once, Check, Install, Uninstall, Protect, Help, Version, Invalid };

struct CommandLine {
  Mode mode = Mode::Service;
  bool silent = false;
  std::string dir;    // empty: the executable's folder
  std::string error;  // why the line is invalid
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

int runCommandLine(int argc, char** argv);

std::string usageText();

}  // namespace integrador
