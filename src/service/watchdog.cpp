#include "service/watchdog.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

#include "common/app_path.h"
#include "common/files.h"
#include "common/http_transport.h"
#include "common/ini_file.h"
#include "common/progress.h"
#include "integrator/database_logons.h"

namespace integrador {
namespace {

constexpr int kLogonPauseSeconds = 30;
constexpr int kMarginSeconds = 30;

}  // namespace

int watchdogSeconds(const RParametroSistema& p) {
  const HttpSettings ndd = makeHttpSettings("", p.NDDTimeoutConexao, p.NDDTimeout);
  const HttpSettings dfe = makeHttpSettings("", p.DfeTimeoutConexao, p.DfeTimeout);
  const int longest = std::max({commandTimeoutSeconds(p.FirebirdTimeoutComando),
                                commandTimeoutSeconds(p.OracleTimeoutComando), static_cast<int>(ndd.connectTimeoutSeconds),
                                static_cast<int>(ndd.timeoutSeconds), static_cast<int>(dfe.connectTimeoutSeconds),
                                static_cast<int>(dfe.timeoutSeconds), kLogonPauseSeconds});
  return 2 * (longest + kMarginSeconds);
}

int configuredWatchdogSeconds() {
  RParametroSistema p;
  const std::string iniPath = getAppPath() + "Parametros.ini";
  if (fileExists(iniPath)) readParameterKeys(IniFile(iniPath), p);
  else setMissingFileDefaults(p);
  return watchdogSeconds(p);
}

bool heartbeatDue(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last,
                  std::chrono::microseconds period) {
  return now - last < period / 2;
}

Heartbeat::Heartbeat() {
  uint64_t usec = 0;
  if (::sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return;
  thread_ = std::thread([this, usec] { beat(std::chrono::microseconds(usec)); });
}

Heartbeat::~Heartbeat() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Heartbeat::beat(std::chrono::microseconds period) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (heartbeatDue(std::chrono::steady_clock::now(), lastProgress(), period)) ::sd_notify(0, "WATCHDOG=1");
    wake_.wait_for(lock, period / 4, [this] { return stop_; });
  }
}

}  // namespace integrador
