// Helpers shared by the tests: temporary service folders, files and the daily log.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder of the owner alone under the system's temporary folder (/tmp), removed with its
// content on destruction. `path()` ends in "/".
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A TempDir that is also the service's folder (setAppPath) and has its Log/ folder; the app path
// is reset on destruction.
class ServiceDir : public TempDir {
 public:
  ServiceDir();
  ~ServiceDir();
  // Every log entry message written so far, in order, across the Log/ files (UTF-8).
  std::vector<std::string> logMessages() const;
  // The raw bytes of all log files, concatenated in name order.
  std::string logBytes() const;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// The lines of `text` that begin with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);
bool exists(const std::string& path);

// The project's source tree and the folder of the programs built beside the tests (no trailing
// "/"). Known to this helper's own file alone, so the other test sources compile the same bytes
// in any checkout (a compiler cache serves them from another clone's build).
std::string sourceDir();
std::string binDir();

// Environment variable, or `fallback` when unset or empty.
std::string env(const char* name, const std::string& fallback = "");

// In a child about to exec a program the test kills on purpose (at a random instant, or through
// strace): turns the sanitizers' leak check at exit off for it. The check cannot run under strace,
// and a SIGKILL in the middle of it leaves a report that only says it could not finish; neither
// says anything of the program. Its other checks stay on. Call between fork and exec only
// (POSIX builds: support/posix/).
void noLeakCheckAtExit();

// The text as one single-quoted word for the shell.
std::string shellQuote(const std::string& text);

// Whether a TCP connection to the IPv4 address (or "localhost") and port is accepted now.
bool portAnswers(const std::string& host, int port);

// A loopback port that nothing listens on (a port the system just handed out and took back).
int closedPort();

}  // namespace testsupport
