#include "integrator/daily_log.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "common/encoding.h"
#include "integrator/app_path.h"

namespace integrador {
namespace {

std::atomic<uint64_t> g_errorEntries{0};

// A file held by another writer is retried for about a second; a folder that is missing or
// refuses the creation only a few times, since waiting will rarely mend it.
constexpr int kMaxAttemptsLocked = 40;
constexpr int kMaxAttemptsUnopenable = 2;
constexpr auto kRetryPause = std::chrono::milliseconds(25);
constexpr auto kShortRetryPause = std::chrono::milliseconds(5);

// Opens the file for appending and holds an exclusive lock on it; -1 when that fails, with
// `locked` telling whether another writer holds it.
int openExclusive(const std::string& path, bool& locked) {
  locked = false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    locked = true;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

std::string logFileName(const std::tm& date) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Log_%02d_%02d_%04d.txt", date.tm_mday, date.tm_mon + 1, date.tm_year + 1900);
  return buf;
}

std::string formatLogDateTime(const std::tm& t) {
  char buf[96];
  if (t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0) {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  } else {
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
  }
  return buf;
}

void writeLogEntry(const std::string& logFolder, const std::string& message, const std::tm& fileDate,
                   const std::tm& entryTime) {
  try {
    const std::string path = logFolder + logFileName(fileDate);
    int fd = -1;
    int lockedAttempts = 0, otherAttempts = 0;
    while (lockedAttempts < kMaxAttemptsLocked && otherAttempts < kMaxAttemptsUnopenable) {
      bool locked = false;
      fd = openExclusive(path, locked);
      if (fd >= 0) break;
      ++(locked ? lockedAttempts : otherAttempts);
      std::this_thread::sleep_for(locked ? kRetryPause : kShortRetryPause);
    }
    if (fd < 0) return;  // dropped: the service must not wait for its log
    std::string entry = "Data e Hora: " + formatLogDateTime(entryTime) + "\r\n";
    entry += "Mensagem: " + message + "\r\n";
    entry += std::string(100, '=') + "\r\n";
    const std::string bytes = utf8ToCp1252(entry);
    if (::lseek(fd, 0, SEEK_END) >= 0) {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    ::close(fd);  // also releases the lock
  } catch (...) {
    // the writer has nowhere to report its own failures
  }
}

std::string journalLine(const std::string& message, LogLevel level) {
  std::string line = level == LogLevel::Error ? "<3>" : "<6>";
  line.reserve(line.size() + message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      line += " | ";
    } else {
      line += c;
    }
  }
  return line;
}

uint64_t loggedErrorCount() { return g_errorEntries.load(); }

void writeLog(const std::string& message, LogLevel level) {
  if (level == LogLevel::Error) g_errorEntries.fetch_add(1);
  try {
    const std::tm fileDate = localNow();
    const std::tm entryTime = localNow();
    writeLogEntry(getAppPath() + "Log/", message, fileDate, entryTime);
    if (const char* journal = std::getenv("JOURNAL_STREAM"); journal != nullptr && *journal != '\0') {
      const std::string line = journalLine(message, level) + "\n";
      // One write per entry, so lines of one process never interleave; a full or closed stderr
      // loses the line, never blocks the service longer than the write itself.
      [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }
  } catch (...) {
  }
}

}  // namespace integrador
