#include "service/watchdog.h"

#include <algorithm>
#include <future>
#include <memory>
#include <string>

#include "common/app_path.h"
#include "common/daily_log.h"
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

bool stalled(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last,
             std::chrono::microseconds period) {
  return now - last >= period;
}

namespace {

// Logs the stall and ends the process. The log entry is written from a thread of its own and
// waited for a while only: the stalled thread may be stuck on the very volume of the log.
[[noreturn]] void endStalled(const std::string& service, std::chrono::steady_clock::duration still,
                             std::chrono::microseconds period) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const std::string message = "Service stalled: its work has not moved for " +
                              std::to_string(duration_cast<seconds>(still).count()) + " s (watchdog period " +
                              std::to_string(duration_cast<seconds>(period).count()) +
                              " s); it ends with exit code " + std::to_string(kStalledExitCode) +
                              " and the service manager restarts it unless it was asked to stop";
  auto written = std::make_shared<std::promise<void>>();
  std::future<void> done = written->get_future();
  std::thread([message, written] {
    writeLog(message, LogLevel::Error);
    written->set_value();
  }).detach();
  done.wait_for(seconds(10));
  platform::endStalledService(service, message, kStalledExitCode);
}

}  // namespace

Heartbeat::Heartbeat(std::string service) : service_(std::move(service)) {
  const platform::WorkWatch watch = platform::workWatch(std::chrono::seconds(configuredWatchdogSeconds()));
  if (watch.period.count() <= 0) return;
  thread_ = std::thread([this, watch] { this->watch(watch); });
}

Heartbeat::~Heartbeat() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Heartbeat::watch(platform::WorkWatch watch) {
  // A stall is noticed at most an eighth of the period after its limit.
  const auto every = watch.endItselfOnStall ? watch.period / 8 : watch.period / 4;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    const auto last = lastProgress();
    if (watch.endItselfOnStall && stalled(now, last, watch.period)) endStalled(service_, now - last, watch.period);
    if (heartbeatDue(now, last, watch.period)) platform::notifyAlive();
    wake_.wait_for(lock, every, [this] { return stop_; });
  }
}

}  // namespace integrador
