// The daily log: the system's only diagnostic output.
//
// writeLog appends one entry to getAppPath() + "Log/Log_dd_mm_yyyy.txt" (the local date of the
// write): "Data e Hora: " + date and time, "Mensagem: " + the message as given (its own line breaks
// kept), then 100 equals signs; every line ends in CR LF and the bytes are Windows-1252, with '?'
// for characters the code page lacks. The file is opened with an exclusive lock; when the open or
// the lock fails the writer retries for about a second and then drops the entry, so a missing or
// unwritable folder never blocks the caller. writeLog never creates the folder and never throws.
//
// Under systemd (JOURNAL_STREAM set) each entry also goes to stderr as one UTF-8 line with the
// sd-daemon priority prefix ("<3>" for an error entry, "<6>" otherwise), so the journal shows what
// the daily log holds; the file itself is the same either way. Otherwise, with echoLogToConsole
// on (a run from a terminal or console window), each entry also goes to stderr as one line: its
// time, "ERRO " for an error entry, the message with its line breaks as " | ".
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace integrador {

// An error entry says something went wrong: a refused connection, a failed statement, a step or
// a document that did not go through. Everything else is Info. The file does not show the level.
enum class LogLevel { Info, Error };

void writeLog(const std::string& message, LogLevel level = LogLevel::Info);

// The entry of the message `head` + `body` (`head` ending with a whole character), written
// without joining the two: a logged answer can be as large as the answer itself, and neither the
// entry nor its journal line is ever built whole in memory.
void writeLog(std::string_view head, std::string_view body, LogLevel level = LogLevel::Info);

// How many error entries this process has written (or tried to): a caller compares two readings
// to learn whether a piece of work logged an error.
uint64_t loggedErrorCount();

// Turns the console's copy of each entry on or off (off at start).
void echoLogToConsole(bool on);

// The journal's line of an entry: the priority prefix, then the message with each line break
// (CR LF, CR or LF) replaced by " | ", without the trailing newline.
std::string journalLine(const std::string& message, LogLevel level);

// The same writer with the folder and the clock readings given (tests and the service host).
// `fileDate` names the file, `entryTime` fills the first line.
void writeLogEntry(const std::string& logFolder, const std::string& message, const std::tm& fileDate,
                   const std::tm& entryTime);

// "Log_dd_mm_yyyy.txt" for the given local date.
std::string logFileName(const std::tm& date);

// "dd/mm/yyyy HH:nn:ss", or "dd/mm/yyyy" alone at exactly midnight.
std::string formatLogDateTime(const std::tm& t);

// The local time now, broken down.
std::tm localNow();

}  // namespace integrador
