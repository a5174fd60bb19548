#include "common/daily_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <vector>

#include "common/app_path.h"
#include "common/encoding.h"
#include "platform/file_system.h"
#include "platform/time_zone.h"

namespace integrador {
namespace {

std::atomic<uint64_t> g_errorEntries{0};
std::atomic<bool> g_consoleEcho{false};

// A file held by another writer is retried for about a second; a folder that is missing or
// refuses the creation only a few times, since waiting will rarely mend it.
constexpr int kMaxAttemptsLocked = 40;
constexpr int kMaxAttemptsUnopenable = 2;
constexpr auto kRetryPause = std::chrono::milliseconds(25);
constexpr auto kShortRetryPause = std::chrono::milliseconds(5);

// Opens the file for appending and holds an exclusive lock on it; a closed file when that fails,
// with `locked` telling whether another writer holds it.
platform::OpenFile openExclusive(const std::string& path, bool& locked) {
  locked = false;
  int error = 0;
  platform::OpenFile file = platform::OpenFile::forAppending(path, error);
  if (!file.isOpen()) return file;
  if (file.tryLockExclusive() != 0) {
    locked = true;
    file.close();
  }
  return file;
}

}  // namespace

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  platform::localTime(now, t);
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

namespace {

// The parts of one message, in order; the message is their concatenation.
using MessageParts = std::initializer_list<std::string_view>;

void writeEntry(const std::string& logFolder, MessageParts message, const std::tm& fileDate, const std::tm& entryTime) {
  try {
    const std::string path = logFolder + logFileName(fileDate);
    platform::OpenFile file;
    int lockedAttempts = 0, otherAttempts = 0;
    while (lockedAttempts < kMaxAttemptsLocked && otherAttempts < kMaxAttemptsUnopenable) {
      bool locked = false;
      file = openExclusive(path, locked);
      if (file.isOpen()) break;
      ++(locked ? lockedAttempts : otherAttempts);
      std::this_thread::sleep_for(locked ? kRetryPause : kShortRetryPause);
    }
    if (!file.isOpen()) return;  // dropped: the service must not wait for its log
    // The end of the file as the lock leaves it (another writer may have added to it since the
    // open), then the entry converted and written piece by piece under the lock: a message as
    // large as a whole answer is never copied.
    if (file.seekToEnd() == 0) {
      bool ok = file.writeAll(utf8ToCp1252("Data e Hora: " + formatLogDateTime(entryTime) + "\r\nMensagem: ")) == 0;
      for (std::string_view part : message)
        utf8ToCp1252Pieces(part, [&](std::string_view bytes) { ok = ok && file.writeAll(bytes) == 0; });
      if (ok) file.writeAll("\r\n" + std::string(100, '=') + "\r\n");
    }
    file.close();  // also releases the lock
  } catch (...) {
    // the writer has nowhere to report its own failures
  }
}

// The journal's line of a message as slices of the message itself and of fixed texts, in order.
std::vector<std::string_view> journalSlices(MessageParts message, LogLevel level) {
  std::vector<std::string_view> slices{level == LogLevel::Error ? "<3>" : "<6>"};
  bool afterCr = false;  // the octet before was a CR: an LF right after it is part of the same break
  for (std::string_view part : message) {
    size_t start = 0;
    for (size_t i = 0; i < part.size(); ++i) {
      const char c = part[i];
      if (c != '\r' && c != '\n') {
        afterCr = false;
        continue;
      }
      if (i > start) slices.push_back(part.substr(start, i - start));
      start = i + 1;
      if (!(c == '\n' && afterCr)) slices.push_back(" | ");
      afterCr = c == '\r';
    }
    if (part.size() > start) slices.push_back(part.substr(start));
  }
  return slices;
}

std::string joined(const std::vector<std::string_view>& slices) {
  size_t size = 0;
  for (std::string_view s : slices) size += s.size();
  std::string text;
  text.reserve(size);
  for (std::string_view s : slices) text += s;
  return text;
}

// One write per entry, so lines of one process never interleave; a full or closed stderr loses
// the line, never blocks the service longer than the write itself. The line is written from the
// message where it lies (one writev) unless it has more pieces than one call takes.
void writeJournalLine(MessageParts message, LogLevel level) {
  std::vector<std::string_view> slices = journalSlices(message, level);
  slices.push_back("\n");
  platform::writeStandardError(slices);
}

// The console's line: the entry's time, "ERRO " for an error entry, the message on one line.
void writeConsoleLine(MessageParts message, LogLevel level, const std::tm& entryTime) {
  std::vector<std::string_view> slices = journalSlices(message, level);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d ", entryTime.tm_hour, entryTime.tm_min, entryTime.tm_sec);
  const std::string head = std::string(time) + (level == LogLevel::Error ? "ERRO " : "");
  slices.front() = head;
  slices.push_back("\n");
  platform::writeStandardError(slices);
}

void writeLogParts(MessageParts message, LogLevel level) {
  if (level == LogLevel::Error) g_errorEntries.fetch_add(1);
  try {
    const std::tm fileDate = localNow();
    const std::tm entryTime = localNow();
    writeEntry(getAppPath() + "Log" + platform::pathSeparator(), message, fileDate, entryTime);
    if (const char* journal = std::getenv("JOURNAL_STREAM"); journal != nullptr && *journal != '\0')
      writeJournalLine(message, level);
    else if (g_consoleEcho.load())
      writeConsoleLine(message, level, entryTime);
  } catch (...) {
  }
}

}  // namespace

void writeLogEntry(const std::string& logFolder, const std::string& message, const std::tm& fileDate,
                   const std::tm& entryTime) {
  writeEntry(logFolder, {message}, fileDate, entryTime);
}

std::string journalLine(const std::string& message, LogLevel level) { return joined(journalSlices({message}, level)); }

uint64_t loggedErrorCount() { return g_errorEntries.load(); }

void echoLogToConsole(bool on) { g_consoleEcho.store(on); }

void writeLog(const std::string& message, LogLevel level) { writeLogParts({message}, level); }

void writeLog(std::string_view head, std::string_view body, LogLevel level) { writeLogParts({head, body}, level); }

}  // namespace integrador
