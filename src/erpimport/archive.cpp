#include "erpimport/archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "common/file_copy.h"
#include "common/progress.h"
#include "common/file_flush.h"
#include "common/files.h"
#include "platform/file_system.h"
#include "platform/time_zone.h"

namespace integrador {

namespace {

TDateTime localDate(const platform::FileTime& t) {
  std::tm local{};
  if (!platform::localTime(static_cast<std::time_t>(t.seconds), local)) return kZeroDateTime;
  TDateTime date = fromTm(local);
  date.millisecond = static_cast<int>(t.nanoseconds / 1000000);
  return date;
}

}  // namespace

TDateTime fileModificationDate(const std::string& fullPath) {
  const platform::EntryStatus st = platform::entryStatus(fullPath);
  if (st.error != 0) return kZeroDateTime;
  return localDate(st.modified);
}

TDateTime fileStatusChangeDate(const std::string& fullPath) {
  const platform::EntryStatus st = platform::entryStatus(fullPath);
  if (st.error != 0) return kZeroDateTime;
  return localDate(st.changed);
}

std::string archiveMonthFolder(const TDateTime& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d", date.year, date.month);
  return buf;
}

std::string archiveDayFolder(const TDateTime& date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", date.day);
  return buf;
}

bool isAtLeastDaysOld(const TDateTime& date, int days, const TDateTime& now) {
  return toLocalTime(date) <= toLocalTime(now) - std::chrono::days(days);
}

namespace {

// One level, its name flushed to the disk before anything moves into it; a failure shows up in
// the copy or move that follows.
void createFolder(const std::string& path) {
  if (!directoryExists(path)) createFolderDurably(path);
}

// Copies `source` to `target` unless a copy is there already (see isCopyInPlace).
void copyIfMissing(const std::string& source, const std::string& target) {
  if (!isCopyInPlace(target)) copyFileKeepingTime(source, target);
}

// The common move: into P T/D/ unless a file of that name is there already (kept as it is); in
// both cases the file leaves P. Within one file system the file itself is moved: the end is the
// same as a copy keeping its time followed by a delete, without writing the content again.
void moveIntoDatedFolder(const std::string& folder, const std::string& fileName, const std::string& suffix) {
  const std::string source = folder + fileName;
  const TDateTime date = fileModificationDate(source);
  const std::string target = folder + archiveMonthFolder(date) + suffix;
  const std::string day = target + platform::pathSeparator() + archiveDayFolder(date);
  createFolder(target);
  createFolder(day);
  moveFileDurably(source, day + platform::pathSeparator() + fileName);
}

}  // namespace

ArchiveTargets::Places ArchiveTargets::placesOf(const std::string& fullPath) {
  const TDateTime date = fileModificationDate(fullPath);
  const std::string month = folder_ + archiveMonthFolder(date);
  Places places{month + platform::pathSeparator() + archiveDayFolder(date) + platform::pathSeparator(),
                folder_ + "ExpFiscal" + platform::pathSeparator()};
  ensureFolder(month);
  ensureFolder(places.day);
  ensureFolder(places.exported);
  return places;
}

void ArchiveTargets::ensureFolder(const std::string& path) {
  if (known_.count(path) != 0) return;
  createFolder(path);
  known_.insert(path);
}

bool moveFileToBackup(const std::string& folder, const std::string& fileName, Env& env) {
  try {
    const std::string source = folder + fileName;
    const ArchiveTargets::Places places = ArchiveTargets(folder).placesOf(source);
    // The export copy first, from the file still in P: should it fail, the file stays whole in
    // P for the next run. Then the file itself goes to the day folder (or is deleted when a
    // backup of that name exists).
    copyIfMissing(source, places.exported + fileName);
    moveFileDurably(source, places.day + fileName);
    return true;
  } catch (const std::exception& e) {
    env.log(std::string("moveFileToBackup: ") + e.what(), LogLevel::Error);
    return false;
  }
}

BatchArchive archiveBatch(const std::string& folder, const std::vector<std::string>& names) {
  BatchArchive result;
  const auto failed = [&result](const std::string& reason) { result.errors.push_back("moveFileToBackup: " + reason); };
  try {
    ArchiveTargets targets(folder);
    CopyBatch copies;
    struct Staged {
      const std::string* name;
      std::string day;
      size_t copy;
    };
    std::vector<Staged> staged;
    for (const std::string& name : names) {
      markProgress();
      try {
        const std::string source = folder + name;
        const ArchiveTargets::Places places = targets.placesOf(source);
        staged.push_back({&name, places.day, copies.stage(source, places.exported + name)});
      } catch (const std::exception& e) {
        failed(e.what());
      }
    }
    try {
      copies.publish();
    } catch (const std::exception& e) {
      failed(e.what());
      return result;
    }
    std::vector<std::string> dayFolders;
    for (const Staged& s : staged) {
      markProgress();
      if (!copies.failure(s.copy).empty()) {
        failed(copies.failure(s.copy));
        continue;
      }
      try {
        moveFileKeepingExisting(folder + *s.name, s.day + *s.name);
        if (std::find(dayFolders.begin(), dayFolders.end(), s.day) == dayFolders.end()) dayFolders.push_back(s.day);
        ++result.archived;
      } catch (const std::exception& e) {
        failed(e.what());
      }
    }
    if (dayFolders.empty()) return result;
    dayFolders.push_back(folder);
    for (const std::string& flushed : dayFolders) {
      if (const int error = syncFolder(flushed); error != 0)
        failed("cannot flush the folder " + flushed + ": " + std::strerror(error));
      markProgress();
    }
  } catch (const std::exception& e) {
    failed(e.what());  // out of memory
  }
  return result;
}

bool moveToErro(const std::string& folder, const std::string& fileName, int days, const TDateTime& now) {
  if (!isAtLeastDaysOld(fileModificationDate(folder + fileName), days, now)) return false;
  moveIntoDatedFolder(folder, fileName, "ERRO");
  return true;
}

void moveToOld(const std::string& folder, const std::string& fileName) { moveIntoDatedFolder(folder, fileName, "OLD"); }

}  // namespace integrador
