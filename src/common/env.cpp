#include "common/env.h"

#include <chrono>
#include <thread>

#include "common/app_path.h"
#include "common/progress.h"

namespace integrador {
namespace {

class RealEnv final : public Env {
 public:
  TDateTime nowLocal() override { return integrador::nowLocal(); }
  void sleepMilliseconds(int milliseconds) override {
    markProgress();  // a pause the work asked for is no stall
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  std::string appPath() override { return getAppPath(); }
  void log(std::string_view head, std::string_view body, LogLevel level) override { writeLog(head, body, level); }
  // Every error entry of the process, also those written without an environment.
  uint64_t errorEntries() const override { return loggedErrorCount(); }
};

}  // namespace

Env& defaultEnv() {
  static RealEnv env;
  return env;
}

}  // namespace integrador
