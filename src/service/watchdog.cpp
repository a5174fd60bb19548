#include "service/watchdog.h"

#include <algorithm>

#include "common/app_path.h"
#include "common/files.h"
#include "common/http_transport.h"
#include "common/ini_file.h"
#include "common/progress.h"
#include "integrator/database_logons.h"
#include "platform/service_host.h"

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
  const std::chrono::microseconds period = platform::watchdogPeriod();
  if (period.count() <= 0) return;
  thread_ = std::thread([this, period] { beat(period); });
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
    if (heartbeatDue(std::chrono::steady_clock::now(), lastProgress(), period)) platform::notifyAlive();
    wake_.wait_for(lock, period / 4, [this] { return stop_; });
  }
}

}  // namespace integrador
