// Pieces of the file archive that need no integrator: the file date, the dated folder names and
// the age rule shared by the error move and the sweep of old files.
#pragma once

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

// True when `date` is not later than `now` minus `days` days (fractions of a day count).
bool isAtLeastDaysOld(const TDateTime& date, int days, const TDateTime& now);

}  // namespace integrador
