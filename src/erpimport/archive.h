// The file archive below an import folder P: the export copy and day folder of an imported file,
// the ERRO and OLD moves, the file date, the dated folder names and the age rule shared by the
// error move and the sweep of old files. The moves take the bare file name.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/env.h"

namespace integrador {

// Last-modification time of the file itself (a symbolic link is not followed) in local time, or
// the zero date-time (30/12/1899) when it cannot be read.
TDateTime fileModificationDate(const std::string& fullPath);

// Last status change of the file itself (not following a link) in local time: for a copy, the
// moment it was made (the copy keeps the original's modification time); the zero date-time when
// it cannot be read.
TDateTime fileStatusChangeDate(const std::string& fullPath);

// "yyyymm" and "dd" of a date: the month folder and the day folder of the archive.
std::string archiveMonthFolder(const TDateTime& date);
std::string archiveDayFolder(const TDateTime& date);

// The archive folders of the files of one import folder P: the day folder P yyyymm/dd/ of a
// file's modification date and the export folder P ExpFiscal/. Each folder is created (one level,
// errors left to the copy or move that follows) the first time a file names it, then known.
class ArchiveTargets {
 public:
  struct Places {
    std::string day;       // ends in a separator
    std::string exported;  // ends in a separator
  };
  explicit ArchiveTargets(std::string folder) : folder_(std::move(folder)) {}
  Places placesOf(const std::string& fullPath);

 private:
  void ensureFolder(const std::string& path);
  std::string folder_;
  std::set<std::string> known_;
};

// P yyyymm/dd/ (of the file's modification date) and P ExpFiscal/: the export copy first (kept
// when one is there), then the file moves to the day folder (or is deleted when a file of its
// name is there), each step flushed to the disk. Logs "moveFileToBackup: <reason>" and answers
// false on failure, the file then still in P (unless only the last flush failed); never throws.
bool moveFileToBackup(const std::string& folder, const std::string& fileName, Env& env);
// What archiveBatch did: how many files it archived, and the log messages ("moveFileToBackup:
// ...") of those it could not, for its caller to log.
struct BatchArchive {
  int archived = 0;
  std::vector<std::string> errors;
};

// The files `names` of a committed batch, in P, leave it in this order as moveFileToBackup moves
// one: the export copies of all of them are written, flushed together and named, and only then do
// the originals move to their day folders; the day folders are flushed before P, so a power cut
// leaves a moved file at its new name or (also) at its old one, never at neither. A file whose
// copy or move fails stays in P. Touches nothing but those files and folders (no log, no
// progress but markProgress), so it may run on a thread of its own; never throws.
BatchArchive archiveBatch(const std::string& folder, const std::vector<std::string>& names);

// To P yyyymmERRO/dd/ once the file is `days` days old at `now` (else it stays: false). Throws.
bool moveToErro(const std::string& folder, const std::string& fileName, int days, const TDateTime& now);
// To P yyyymmOLD/dd/, whatever its age. Throws.
void moveToOld(const std::string& folder, const std::string& fileName);

// True when `date` is not later than `now` minus `days` days (fractions of a day count).
bool isAtLeastDaysOld(const TDateTime& date, int days, const TDateTime& now);

}  // namespace integrador
