// The environment of a test: a clock the test sets (the machine's until it does), pauses recorded
// instead of slept, and every log entry recorded as well as written to the daily log of the
// application folder (tests read either).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/app_path.h"
#include "common/env.h"

namespace testsupport {

class TestEnv final : public integrador::Env {
 public:
  struct Entry {
    integrador::LogLevel level;
    std::string message;
  };

  std::optional<integrador::TDateTime> clock;  // nowLocal(); unset: the machine's clock
  std::vector<int> sleeps;                     // every pause asked for, in milliseconds
  std::vector<Entry> entries;                  // every log entry, in order

  integrador::TDateTime nowLocal() override { return clock ? *clock : integrador::nowLocal(); }
  void sleepMilliseconds(int milliseconds) override { sleeps.push_back(milliseconds); }
  std::string appPath() override { return integrador::getAppPath(); }
  void log(std::string_view head, std::string_view body, integrador::LogLevel level) override {
    if (level == integrador::LogLevel::Error) ++errors_;
    entries.push_back({level, std::string(head) + std::string(body)});
    integrador::writeLog(head, body, level);
  }
  uint64_t errorEntries() const override { return errors_; }

 private:
  uint64_t errors_ = 0;
};

}  // namespace testsupport
