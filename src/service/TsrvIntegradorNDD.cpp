#include "service/TsrvIntegradorNDD.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "common/file_flush.h"
#include "common/files.h"
#include "common/progress.h"
#include "common/ini_file.h"
#include "common/app_path.h"
#include "common/daily_log.h"
#include "database/credential_list.h"
#include "platform/file_system.h"
#include "platform/service_host.h"
#include "platform/service_install.h"

namespace integrador {
namespace {

std::atomic<bool> g_stopRequested{false};

// Sleeps for `total`, waking early when a stop is requested. With the stop requests taken
// (takeStopRequests), the waits receive them, so none interrupts the work.
void pollingSleep(std::chrono::milliseconds total) {
  const auto until = std::chrono::steady_clock::now() + total;
  while (!g_stopRequested.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
    markProgress();  // waiting for the next cycle is no stall
    if (platform::waitForStopRequest(std::max(slice, std::chrono::milliseconds(1)))) g_stopRequested.store(true);
  }
}

}  // namespace

TsrvIntegradorNDD::TsrvIntegradorNDD(ServiceTimings timings, Factory factory)
    : timings_(timings), factory_(std::move(factory)) {
  const std::string suffix = getSrvID();
  const std::string name = serviceName();
  if (!isValidIdent(name)) throw std::runtime_error(invalidNameMessage(name));
  name_ = name;
  displayName_ = "Tirvel Sistemas - Integrador NDD " + suffix;
}

TsrvIntegradorNDD::~TsrvIntegradorNDD() = default;

std::string TsrvIntegradorNDD::getSrvID() {
  const std::string path = getAppPath() + "Parametros.ini";
  if (!fileExists(path)) return {};
  return IniFile(path).readString("Params", "SrvID", "");
}

std::string TsrvIntegradorNDD::serviceName() { return "srvIntegradorNDD" + getSrvID(); }

bool TsrvIntegradorNDD::isValidIdent(const std::string& name) {
  if (name.empty()) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || u == '_')) return false;
  }
  return true;
}

std::string TsrvIntegradorNDD::invalidNameMessage(const std::string& name) {
  return "''" + name + "'' is not a valid component name: SrvID in " + getAppPath() +
         "Parametros.ini may hold only the letters A-Z and a-z, the digits 0-9 and _ "
         "(no blank, hyphen, dot or accented letter)";
}

std::string TsrvIntegradorNDD::runStartEntry(bool once) {
  return std::string("srvIntegradorNDD ") + INTEGRADOR_VERSION + (once ? " starts one cycle (--once; " : " starts (") +
         "service " + serviceName() + ", folder " + getAppPath() + ")";
}

void TsrvIntegradorNDD::logRunStart(bool once) {
  const std::string folder = getAppPath() + "Log";
  if (!directoryExists(folder)) createFolderDurably(folder);  // outcome ignored: the log copes
  writeLog(runStartEntry(once));
  // The files of passwords, said at each start when others may read them or this run cannot
  // (a file that cannot be read is never taken for an empty one).
  for (const char* name : {"Parametros.ini", kCredentialFileName}) {
    const std::string path = getAppPath() + name;
    // Through a link too, as the settings themselves are read (readFileBytes).
    if (platform::followedStatus(path).kind != platform::EntryKind::Regular) continue;
    int error = 0;
    if (!platform::OpenFile::forReading(path, error, platform::OpenFile::Links::Follow).isOpen())
      writeLog(std::string(name) + ": " + path + " cannot be read by " + platform::currentUserName() + " (" +
                   platform::errorText(error) + "): run /INSTALL again so that the service may read it",
               LogLevel::Error);
    else if (const std::string exposed = platform::secretExposure(path); !exposed.empty())
      writeLog(std::string(name) + ": " + path + " is " + exposed);
  }
}

void TsrvIntegradorNDD::takeStopRequests() { platform::takeStopRequests(&TsrvIntegradorNDD::requestStop); }

void TsrvIntegradorNDD::requestStop() { g_stopRequested.store(true); }
void TsrvIntegradorNDD::clearStopRequest() { g_stopRequested.store(false); }

void TsrvIntegradorNDD::startIntegrador() {
  pollingSleep(timings_.startDelay);
  // A stop during the start delay ends the service before its first cycle: nothing is running
  // yet, so there is nothing to finish.
  if (g_stopRequested.load()) return;
  logRunStart(false);
  if (!FIntegrador) FIntegrador = factory_ ? factory_() : std::make_unique<TDM_INTEGRADOR>();
  // The status line systemd shows (`systemctl status`): each step as it starts, each cycle's end.
  FIntegrador->FOnStatus = [](const std::string& status) { platform::notifyStatus(status); };
  FIntegrador->start();
  writeLog("#Sistema iniciado");
}

void TsrvIntegradorNDD::stopIntegrador() {
  if (FIntegrador) {
    FIntegrador->stop();
    auto integrator = std::move(FIntegrador);
    integrator.reset();
  }
  writeLog("#Sistema finalizado");
}

void TsrvIntegradorNDD::ServiceStart(bool& Started) {
  startIntegrador();
  Started = true;
}

void TsrvIntegradorNDD::ServiceStop(bool& Stopped) {
  stopIntegrador();
  Stopped = true;
}

// Serves what is queued for the service thread: the stop request first, else a due cycle.
void TsrvIntegradorNDD::processRequests(bool& terminated) {
  if (g_stopRequested.load()) {
    bool stopped = false;
    ServiceStop(stopped);
    terminated = stopped;
    return;
  }
  if (FIntegrador && FIntegrador->TimerSystem.due()) FIntegrador->TimerSystemTimer();
}

void TsrvIntegradorNDD::ServiceExecute() {
  bool terminated = false;
  while (!terminated) {
    processRequests(terminated);
    if (terminated) break;
    pollingSleep(timings_.pollPeriod);
    TDM_INTEGRADOR::trimWorkingSet();
  }
}

}  // namespace integrador
