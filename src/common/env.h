// The system's environment behind one interface, in the manner of leveldb's Env: the local clock,
// sleeping, the application folder and the daily log. Code that reads the time, pauses, names a
// file of the application folder or logs takes an Env&, so a test can run it against a clock it
// sets and a log it reads, and two integrators can live side by side.
//
// defaultEnv() is the real one: the system clock, a real sleep, the folder of getAppPath() (the
// executable's, or --dir) and the daily log of that folder (see daily_log.h). It lives for the
// whole process. Implementations are used from one thread; none of the calls throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/daily_log.h"
#include "common/date_time.h"

namespace integrador {

class Env {
 public:
  virtual ~Env() = default;

  // The local wall clock.
  virtual TDateTime nowLocal() = 0;
  virtual void sleepMilliseconds(int milliseconds) = 0;
  // The application folder, ending in "/".
  virtual std::string appPath() = 0;
  // One entry of the daily log: the message `head` + `body` (see writeLog).
  virtual void log(std::string_view head, std::string_view body, LogLevel level) = 0;
  // How many error entries this environment has logged: a caller compares two readings to learn
  // whether a piece of work logged an error.
  virtual uint64_t errorEntries() const = 0;

  void log(const std::string& message, LogLevel level = LogLevel::Info) { log(message, std::string_view(), level); }
};

Env& defaultEnv();

}  // namespace integrador
