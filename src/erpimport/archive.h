// Pieces of the file archive that need no integrator: the file date, the dated folder names and
// the age rule shared by the error move and the sweep of old files.
#pragma once

#include <set>
#include <string>

#include "common/date_time.h"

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
    std::string day;       // ends in "/"
    std::string exported;  // ends in "/"
  };
  explicit ArchiveTargets(std::string folder) : folder_(std::move(folder)) {}
  Places placesOf(const std::string& fullPath);

 private:
  void ensureFolder(const std::string& path);
  std::string folder_;
  std::set<std::string> known_;
};

// True when `date` is not later than `now` minus `days` days (fractions of a day count).
bool isAtLeastDaysOld(const TDateTime& date, int days, const TDateTime& now);

}  // namespace integrador
