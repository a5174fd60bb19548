// The import's step codes: where in a folder's scan the import was when an error came, logged as
// "LocalErros: <code>" with the code's number ("1" ... "21"). The numbers are what operators and
// their support know; the names say what each one means.
#pragma once

#include <string>

namespace integrador {

enum class ImportStep {
  kFolderStart = 1,    // a folder's scan begins
  kPattern = 2,        // its file pattern is set
  kListing = 3,        // its files are listed
  kFilesFound = 4,     // the listing holds files
  kFileStart = 5,      // one file begins
  kFilePath = 6,       // its full path is set
  kFileLoaded = 7,     // it was loaded (or found unreadable)
  kReadingNFe = 8,     // an NF-e family document is read
  kStoringNFe = 9,     // its row is checked and stored
  kArchivingNFe = 10,  // it is archived (after its batch's commit)
  kNFeDone = 11,       // done with it
  kReadingSat = 12,    // a SAT CF-e is read
  kStoringSat = 13,    // its row is checked and stored
  kSatDone = 14,       // done with it
  kUnreadable = 15,    // an unreadable file goes to ERRO when old enough
  kUnreadableDone = 16,
  kFilesDone = 17,     // every listed file was handled
  kFolderDone = 18,    // the folder's scan ended
  kSweep = 19,         // the sweep of old files runs
  kSweepDone = 20,
  kVoidedInterval = 21,  // a voiding of an interval failed (its own trap)
};

inline std::string stepCode(ImportStep step) { return std::to_string(static_cast<int>(step)); }

}  // namespace integrador
