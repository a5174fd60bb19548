#include "service/command_line.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "common/ascii_text.h"
#include "common/files.h"
#include "database/credential_list.h"
#include "database/firebird_engine.h"
#include "eforms/eforms_download.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "common/app_path.h"
#include "common/daily_log.h"
#include "service/TsrvIntegradorNDD.h"
#include "service/operator_check.h"
#include "service/configured_folders.h"
#include "service/folder_hold.h"
#include "service/watchdog.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/service_host.h"
#include "platform/service_install.h"

namespace integrador {
namespace {

// A stop request only asks the service thread to stop; it finishes the running cycle, closes the
// sessions and ends the process itself. The Firebird client library would shut itself down from a
// thread of its own on SIGTERM and SIGINT, under the feet of the service thread (an attach, a
// statement or a detach of the running cycle then fails, crashes or never returns, and exit() then
// calls into its unloaded plugins): it is told not to.
void installStopHandlers() {
  TsrvIntegradorNDD::takeStopRequests();
  keepFirebirdOnSignals();
}

// Absolute form of the folder the service keeps its files in (the installed service must not
// depend on the installer's working directory).
std::string absoluteDir(const std::string& dir) { return dir.empty() ? dir : platform::absolutePath(dir); }

int runService() {
  installStopHandlers();
  std::string refusal;
  const std::optional<platform::FileHold> hold = holdConfigurationFolder(false, refusal);
  if (!hold) {
    std::cerr << refusal << std::endl;
    platform::notifyStartFailure(TsrvIntegradorNDD::serviceName(), "Service failed on start: " + refusal);
    return 1;
  }
  // After the stop requests are routed: its thread never takes them.
  const Heartbeat heartbeat(TsrvIntegradorNDD::serviceName());
  TsrvIntegradorNDD service;
  bool started = false;
  try {
    service.ServiceStart(started);
  } catch (const std::exception& e) {
    const std::string message = std::string("Service failed on start: ") + e.what();
    std::cerr << message << std::endl;
    writeLog(message, LogLevel::Error);
    platform::notifyStartFailure(service.Name(), message);
    return 1;
  }
  platform::notifyReady();
  service.ServiceExecute();
  platform::notifyStopping();
  return 0;
}

// While it lives, a stop request (taken by installStopHandlers) interrupts the integrator's
// running cycle: `--once` stops between files, where the service lets its cycle end.
class StopBetweenFiles {
 public:
  explicit StopBetweenFiles(TDM_INTEGRADOR& integrator)
      : watcher_([this, &integrator] {
          while (!done_.load()) {
            if (platform::waitForStopRequest(std::chrono::milliseconds(100))) {
              integrator.interrupt();
              return;
            }
          }
        }) {}
  ~StopBetweenFiles() {
    done_.store(true);
    watcher_.join();
  }
  StopBetweenFiles(const StopBetweenFiles&) = delete;
  StopBetweenFiles& operator=(const StopBetweenFiles&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

int runOnce() {
  std::string refusal;
  const std::optional<platform::FileHold> hold = holdConfigurationFolder(true, refusal);
  if (!hold) {
    std::cerr << refusal << std::endl;
    return 1;
  }
  std::unique_ptr<TDM_INTEGRADOR> integrator;
  int code = 0;
  try {
    TsrvIntegradorNDD::logRunStart(true);
    integrator = std::make_unique<TDM_INTEGRADOR>();
    const StopBetweenFiles stop(*integrator);
    integrator->start();
    // A timer or a script alerts on the exit code: a cycle that logged an error is a failure.
    if (integrator->FLastCycleLoggedError) code = 1;
  } catch (const std::exception& e) {
    const std::string message = std::string("Service failed on start: ") + e.what();
    std::cerr << message << std::endl;
    writeLog(message, LogLevel::Error);
    code = 1;
  }
  if (integrator) {
    integrator->stop();
    integrator.reset();
  }
  return code;
}

// The other registrations of the service's folder (left from before its SrvID changed, or made
// by hand) would run a second process on it: they go with /INSTALL and /UNINSTALL alike. Listed
// again after each round, three rounds at most a second apart: a list the manager could not give,
// or a registration still there at the end, is a failure said on standard error (false), never
// taken as "none". One that would not stop is marked for removal and goes once it stops.
// `marked` names those removed or marked.
bool removeOtherRegistrations(const platform::ServiceDefinition& definition, bool silent,
                              std::vector<std::string>& marked) {
  std::string lastError;
  for (int round = 1;; ++round) {
    std::vector<platform::OtherRegistration> left;
    try {
      for (platform::OtherRegistration& other : platform::otherRegistrationsOf(definition))
        if (std::find(marked.begin(), marked.end(), other.name) == marked.end()) left.push_back(std::move(other));
    } catch (const std::exception& e) {
      lastError = e.what();
      if (round < 3) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      std::cerr << "Error: cannot tell whether another service is registered for this folder: " << lastError
                << std::endl;
      return false;
    }
    if (left.empty()) return true;
    if (round == 3) {
      for (const platform::OtherRegistration& other : left)
        std::cerr << "Error: the service " << other.name << " is another registration of this folder and stays"
                  << (lastError.empty() ? std::string() : ": " + lastError) << std::endl;
      return false;
    }
    size_t removedNow = 0;
    for (const platform::OtherRegistration& other : left) {
      try {
        const std::string done = platform::removeRegistration(other.name);
        marked.push_back(other.name);
        ++removedNow;
        if (!silent) std::cout << "  " << done << " (it was " << other.state << ", starting " << other.command << ")" << std::endl;
      } catch (const std::exception& e) {
        lastError = e.what();
      }
    }
    if (removedNow < left.size()) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// Exit codes of /INSTALL and /UNINSTALL: done; not done (or not all of it); /INSTALL done with
// warnings (what it could not give or set, each a "Warning:" line); /UNINSTALL found nothing
// registered for the folder (an uninstaller goes on: there is nothing to stop it).
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kDoneWithWarnings = 3;
constexpr int kNothingRegistered = 4;

int runInstall(const CommandLine& cl) {
  std::string name;
  try {
    TsrvIntegradorNDD service(ServiceTimings{}, nullptr);
    name = service.Name();
    const std::string dir = cl.dir.empty() ? getAppPath() : absoluteDir(cl.dir);
    platform::ServiceDefinition definition;
    definition.name = name;
    definition.executable = executablePath();
    definition.dir = dir;
    if (cl.mode == Mode::Install) {
      // A confining manager allows the folders the configuration names now.
      definition.displayName = service.DisplayName();
      // Nothing the service could have written decides where it is given access.
      std::vector<std::string> skipped;
      definition.folders = configuredFolders(name, &skipped);
      if (std::string metrics = configuredMetricsFolder(name); !metrics.empty()) definition.madeFolders = {metrics};
      definition.watchdogSeconds = configuredWatchdogSeconds();
      definition.ownFolders = {"Log"};
      definition.ownFiles = {"indice.txt", kFolderLockFileName};
      for (const char* exchange : kExchangeFiles) definition.ownFiles.push_back(exchange);
      definition.secretFiles = {"Parametros.ini", kCredentialFileName};
      std::vector<std::string> warnings = platform::serviceInstallWarnings(definition);
      for (const std::string& file : skipped)
        warnings.push_back(file + " could have been written by the service's own account (it owns it or may change "
                                  "it): its folders are not given to the service; write it again as an administrator");
      const platform::InstallReport report = platform::installService(definition);
      warnings.insert(warnings.end(), report.warnings.begin(), report.warnings.end());
      for (const std::string& warning : warnings) std::cerr << "Warning: " << warning << std::endl;
      if (!cl.silent) {
        std::cout << "Service installed successfully: " << report.where << std::endl;
        for (const std::string& line : report.done) std::cout << "  " << line << std::endl;
      }
      std::vector<std::string> others;
      const bool alone = removeOtherRegistrations(definition, cl.silent, others);
      return !alone ? kFailed : warnings.empty() ? kDone : kDoneWithWarnings;
    }
    // The registration of this name, when there is one, and every other registration of the
    // folder (one made before its SrvID was edited is found so): done when none is left.
    std::string removed;
    std::string refused;
    try {
      removed = platform::uninstallService(name);
    } catch (const std::exception& e) {
      refused = e.what();
    }
    std::vector<std::string> others;
    const bool alone = removeOtherRegistrations(definition, cl.silent, others);
    if (!removed.empty() && !cl.silent) std::cout << "Service uninstalled successfully: " << removed << std::endl;
    if (!refused.empty() && platform::installedService(name)) throw std::runtime_error(refused);  // it stays
    if (!alone) return kFailed;
    if (!refused.empty() && others.empty()) {
      std::cerr << "Service \"" << name << "\" failed to uninstall with error: \"" << refused
                << "\": no service is registered for this folder" << std::endl;
      return kNothingRegistered;
    }
    return kDone;
  } catch (const std::exception& e) {
    if (name.empty()) {
      std::cerr << e.what() << std::endl;  // the name itself was refused
    } else {
      std::cerr << "Service \"" << name << "\" failed to " << (cl.mode == Mode::Install ? "install" : "uninstall")
                << " with error: \"" << e.what() << "\"" << std::endl;
    }
    return kFailed;
  }
}

}  // namespace

std::string usageText() {
  return "Usage: srvIntegradorNDD [--dir DIR] [--once | --check | /INSTALL [/SILENT] | /UNINSTALL [/SILENT] | /PROTECT]\n"
         "       srvIntegradorNDD --help | --version\n"
         "  (no switch)   run the service, as systemd (Type=notify) or the Windows service\n"
         "                control manager starts it\n"
         "  --once        run one integration cycle (start and stop) and exit; exit code 1 when\n"
         "                the start failed or the cycle logged an error\n"
         "  --check       check the configuration, folders, database and web services, one line\n"
         "                each (OK, WARN, FAIL); changes nothing; exit code 1 when a check failed\n"
         "  --dir DIR     folder of Parametros.ini, Folders.txt, Agents.txt, indice.txt and Log/\n"
         "                (default: the executable's folder)\n"
         "  /INSTALL      register the service srvIntegradorNDD<SrvID> with the system's service\n"
         "                manager (systemd: write and enable its unit; Windows: the service\n"
         "                control manager, started with Windows, run as NT SERVICE\\<name>, which\n"
         "                is given access to the folders it uses); exit code 3 when done\n"
         "                with warnings\n"
         "  /UNINSTALL    remove that registration and every other one of the folder\n"
         "  /SILENT       print no result line for INSTALL or UNINSTALL\n"
         "  /PROTECT      give the folder --dir names the rules of a program's folder (Windows:\n"
         "                the administrators' alone, read and run by the users): the\n"
         "                installer's first step, before it copies the programs in\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  auto setMode = [&cl](Mode m, const std::string& arg) {
    if (cl.mode != Mode::Service && cl.mode != m) {
      cl.mode = Mode::Invalid;
      cl.error = "conflicting switch: " + arg;
    } else if (cl.mode != Mode::Invalid) {
      cl.mode = m;
    }
  };
  for (size_t i = 0; i < args.size() && cl.mode != Mode::Invalid; ++i) {
    const std::string& arg = args[i];
    if (arg == "--dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        cl.mode = Mode::Invalid;
        cl.error = "--dir needs a folder";
        break;
      }
      cl.dir = args[++i];
      continue;
    }
    if (arg == "--once") { setMode(Mode::Once, arg); continue; }
    if (arg == "--check") { setMode(Mode::Check, arg); continue; }
    if (arg == "--help" || arg == "-h") { setMode(Mode::Help, arg); continue; }
    if (arg == "--version") { setMode(Mode::Version, arg); continue; }
    if (arg.size() > 1 && (arg[0] == '/' || arg[0] == '-')) {
      const std::string word = asciiUpper(arg.substr(1));
      if (word == "INSTALL") { setMode(Mode::Install, arg); continue; }
      if (word == "UNINSTALL") { setMode(Mode::Uninstall, arg); continue; }
      if (word == "PROTECT") { setMode(Mode::Protect, arg); continue; }
      if (word == "SILENT") { cl.silent = true; continue; }
    }
    cl.mode = Mode::Invalid;
    cl.error = "unknown argument: " + arg;
  }
  if (cl.silent && cl.mode != Mode::Install && cl.mode != Mode::Uninstall && cl.mode != Mode::Invalid) {
    cl.mode = Mode::Invalid;
    cl.error = "SILENT goes with INSTALL or UNINSTALL";
  }
  return cl;
}

int runCommandLine(int argc, char** argv) {
  // Before anything loads a library: none is ever taken from the program's or the current folder.
  try {
    platform::restrictLibrarySearch();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  const CommandLine cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (cl.mode) {
    case Mode::Invalid:
      std::cerr << cl.error << "\n" << usageText();
      return 2;
    case Mode::Help:
      std::cout << usageText();
      return 0;
    case Mode::Version:
      std::cout << "srvIntegradorNDD " << INTEGRADOR_VERSION << std::endl;
      return 0;
    default:
      break;
  }
  if (!cl.dir.empty()) {
    if (!directoryExists(cl.dir)) {
      std::cerr << "--dir: folder not found: " << cl.dir
                << " (create it and write its Parametros.ini first, then run the command again)" << std::endl;
      return 2;
    }
    setAppPath(absoluteDir(cl.dir));
  }
  TDM_INTEGRADOR::configureHeap();
  // Run from a terminal or console window, a person watches: the log's entries show there too.
  if ((cl.mode == Mode::Once || cl.mode == Mode::Service) && platform::standardErrorIsConsole()) echoLogToConsole(true);
  if (cl.mode == Mode::Once || cl.mode == Mode::Check) {
    // A stop signal waits for the cycle (or the checks) to end, as in the service, instead of
    // letting the Firebird client library shut itself down under them.
    try {
      installStopHandlers();
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
      if (cl.mode == Mode::Once) writeLog(e.what(), LogLevel::Error);  // --check writes no log
      return 1;
    }
  }
  int code = 1;
  switch (cl.mode) {
    case Mode::Install:
    case Mode::Uninstall:
      return runInstall(cl);
    case Mode::Protect:
      if (cl.dir.empty()) {
        std::cerr << "/PROTECT needs --dir: the program's folder\n" << usageText();
        return 2;
      }
      try {
        std::cout << platform::protectProgramFolder(getAppPath()) << std::endl;
        return 0;
      } catch (const std::exception& e) {
        std::cerr << "cannot protect " << getAppPath() << ": " << e.what() << std::endl;
        return 1;
      }
    case Mode::Once:
      code = runOnce();
      break;
    case Mode::Check:
      code = runOperatorCheck(std::cout);
      break;
    default:
      try {
        code = platform::runServiceHost(runService);
      } catch (const std::exception& e) {  // the stop handlers or the service object failed
        std::cerr << e.what() << std::endl;
        writeLog(e.what(), LogLevel::Error);
        code = 1;
      }
      break;
  }
  // Every session is closed by now. The embedded engine's threads end here, before exit() runs
  // the libraries' static destructors underneath them.
  shutdownFirebird();
  return code;
}

}  // namespace integrador
