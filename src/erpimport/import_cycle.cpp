// The import step: every folder of FDirList, each file of it read, classified, stored and
// archived, then the folder's sweep of old files.
//
// A failure in one file is logged with the folder, the file and the step code and leaves that
// file where it is; the scan goes on with the next file, so one bad document never blocks the
// files after it nor the folder's sweep (which moves a file stuck for QtdeDias days to OLD).
// Only a failure that shows the database connection itself is gone ends the folder's scan, as
// every later file would fail the same way.
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>
#include <string>

#include "common/ascii_text.h"
#include "common/file_copy.h"
#include "common/file_listing.h"
#include "database/session.h"
#include "common/file_writer.h"
#include "erpimport/archive.h"
#include "erpimport/import_batch.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/daily_log.h"

namespace integrador {
namespace {

// A name marker, found without regard to letter case, as the listing matches "*_*.xml".
bool contains(const std::string& name, const char* marker) {
  return asciiUpper(name).find(asciiUpper(marker)) != std::string::npos;
}

// The regular files of the folder that match, in the order of their upper-cased bytes (the order
// the original platform lists them in), so a document comes before its events when their names say
// so. Only the names are held: a few dozen bytes a waiting file. Anything else that matches (a
// symbolic link, a FIFO, a device) is left where it is and logged, once a scan.
std::vector<std::string> sortedListing(const std::string& pattern) {
  std::vector<std::string> names;
  FileListing listing(pattern);
  bool regular = false;
  for (std::string name; listing.next(name, &regular);) {
    if (regular) names.push_back(std::move(name));
    else writeLog("Arquivo ignorado (não é um arquivo comum): " + name, LogLevel::Error);
  }
  const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; };
  const auto before = [&upper](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&upper](char x, char y) {
      return upper(static_cast<unsigned char>(x)) < upper(static_cast<unsigned char>(y));
    });
  };
  // Names that differ only in letter case (possible here, not on Windows) keep a fixed order.
  std::sort(names.begin(), names.end(), [&before](const std::string& a, const std::string& b) {
    return before(a, b) || (!before(b, a) && a < b);
  });
  return names;
}

bool isStoredStatus(int32_t status) { return status == 100 || status == 102 || status == 135 || status == 150; }

const char* kImportPattern = "*_*.xml";

std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void TDM_INTEGRADOR::doImportERP() {
  if (!FContinue || FParametroSistema.ImportaXMLAtivo != 1) return;
  ImportSummary& summary = FResumoImportacao.emplace();
  if (!connectDatabase()) {
    writeLog("Não conectou no DBSRV", LogLevel::Error);
    return;
  }
  summary.connected = true;
  for (const std::string& folder : FDirList) {
    if (!FContinue) return;
    summary.folders.push_back(ImportSummary::Folder{folder});
    FCurrentFileName.clear();
    FLocalError.clear();
    FParametroSistema.PathRetornoERP = folder;
    try {
      importFolder();
      FLocalError = "19";
      sweepOldFiles();
      FLocalError = "20";
    } catch (...) {
      logImportError(folder, errorText(std::current_exception()));
    }
    summary.folders.back().waiting = countFiles(folder + kImportPattern);
  }
}

ImportSummary::Folder& TDM_INTEGRADOR::importCounts() {
  return (FResumoImportacao ? *FResumoImportacao : FResumoImportacao.emplace()).current();
}

void TDM_INTEGRADOR::logImportError(const std::string& folder, const std::string& error) {
  writeLog(folder + ": " + error, LogLevel::Error);
  writeLog("CurrentFileName: " + FCurrentFileName, LogLevel::Error);
  writeLog("LocalErros: " + FLocalError, LogLevel::Error);
}

void TDM_INTEGRADOR::importFolder() {
  if (!FContinue) return;
  FLocalError = "1";
  const std::string pattern = FParametroSistema.PathRetornoERP + kImportPattern;
  removeTemporaryFiles(FParametroSistema.PathRetornoERP + "ExpFiscal/");  // copies of a run killed mid-batch
  FLocalError = "2";
  FLocalError = "3";
  const std::vector<std::string> names = sortedListing(pattern);
  if (!names.empty()) {
    FLocalError = "4";
    // Working records of this folder, reused from file to file.
    RNFCe nfce;
    RCFe cfe;
    ArNFCe nfces;
    ImportBatch batch(configuredSession(), FImportBatchLimits);
    FImportBatch = &batch;
    struct Detach {
      ImportBatch*& batch;
      ~Detach() { batch = nullptr; }
    } detach{FImportBatch};
    for (const std::string& name : names) {
      if (!FContinue) break;
      try {
        batch.fileDone(importFile(name, nfce, cfe, nfces));
      } catch (const DatabaseError&) {
        undoFile(batch);
        if (databaseConnectionLost()) throw;  // every later file would fail the same way
        logImportError(FParametroSistema.PathRetornoERP, errorText(std::current_exception()));
        batch.fileDone({name});
      } catch (...) {
        undoFile(batch);
        logImportError(FParametroSistema.PathRetornoERP, errorText(std::current_exception()));
        batch.fileDone({name});
      }
      if (batch.due()) settleImportBatch(batch);
    }
    // The end of the listing, or a stop request: what is done is committed and archived.
    settleImportBatch(batch);
    FLocalError = "17";
  }
  FLocalError = "18";
  trimWorkingSet();
}

void TDM_INTEGRADOR::undoFile(ImportBatch& batch) {
  try {
    batch.undoFile();
  } catch (...) {
    // The connection is gone: the transaction went with it, which the next check finds.
  }
}

void TDM_INTEGRADOR::settleImportBatch(ImportBatch& batch) {
  if (batch.empty()) return;
  std::vector<ImportBatch::File> files;
  const size_t size = batch.size();
  try {
    files = batch.commit();
  } catch (...) {
    const std::string error = errorText(std::current_exception());
    writeLog("Falha ao confirmar o lote de " + std::to_string(size) + " arquivo(s) de " +
                 FParametroSistema.PathRetornoERP + ": " + error,
             LogLevel::Error);
    // Nothing of the batch is stored: its files stay in the folder for the next cycle.
    if (databaseConnectionLost()) throw;
    return;
  }
  for (const ImportBatch::File& file : files)
    if (file.stored) ++importCounts().imported;
  archiveFiles(files);
  trimWorkingSet();
}

// The files of a committed batch leave the folder in their listing order: the export copies of
// all of them are made durable with one flush, and only then do the originals move.
void TDM_INTEGRADOR::archiveFiles(const std::vector<ImportBatch::File>& files) {
  const std::string& folder = FParametroSistema.PathRetornoERP;
  ArchiveTargets targets(folder);
  CopyBatch copies;
  struct Staged {
    const ImportBatch::File* file;
    std::string day;
    size_t copy;
  };
  std::vector<Staged> staged;
  for (const ImportBatch::File& file : files) {
    if (!file.archive) continue;
    FCurrentFileName = folder + file.name;
    FLocalError = "10";
    try {
      const std::string source = folder + file.name;
      const ArchiveTargets::Places places = targets.placesOf(source);
      staged.push_back({&file, places.day, copies.stage(source, places.exported + file.name)});
    } catch (const std::exception& e) {
      writeLog(std::string("moveFileToBackup: ") + e.what(), LogLevel::Error);
    }
  }
  try {
    copies.publish();
  } catch (const std::exception& e) {
    writeLog(std::string("moveFileToBackup: ") + e.what(), LogLevel::Error);
    return;
  }
  for (const Staged& s : staged) {
    FCurrentFileName = folder + s.file->name;
    if (!copies.failure(s.copy).empty()) {
      writeLog("moveFileToBackup: " + copies.failure(s.copy), LogLevel::Error);
      continue;
    }
    const std::string source = folder + s.file->name;
    try {
      moveFileKeepingExisting(source, s.day + s.file->name);
      ++importCounts().archived;
    } catch (const std::exception& e) {
      writeLog(std::string("moveFileToBackup: ") + e.what(), LogLevel::Error);
    }
    FLocalError = "11";
  }
}

ImportBatch::File TDM_INTEGRADOR::importFile(const std::string& name, RNFCe& nfce, RCFe& cfe, ArNFCe& nfces) {
  ImportBatch::File done{name};
  FLocalError = "5";
  const std::string fullPath = FParametroSistema.PathRetornoERP + name;
  FLocalError = "6";
  const int kind = loadXMLFile(fullPath) ? getXMLKind() : 2;
  FLocalError = "7";
  switch (kind) {
    case 0: {  // NF-e family
      FLocalError = "8";
      if (contains(name, "_env.xml")) {
        readNFCe(nfce);
      } else if (contains(name, "_evt.xml")) {
        readEventoNFCe(nfce);
      } else if (contains(name, "_inut.xml")) {
        readInutNFe(nfce, name);
      } else if (contains(name, "procInutNFe.xml")) {
        return importVoidedInterval(name, nfces);
      } else {
        nfce.Status = -999;  // no reader for this name
      }
      FLocalError = "9";
      if (isStoredStatus(nfce.Status) && !existsEventoNFCe(nfce)) {
        insertEventoNFCe(nfce);
        done.stored = true;
      }
      FLocalError = "10";
      done.archive = nfce.Status != 0;  // archived once the batch is committed
      FLocalError = "11";
      break;
    }
    case 1: {  // SAT CF-e
      FLocalError = "12";
      cfe.Operacao = "X";
      if (contains(name, "_env.xml")) {
        readCFe(cfe);  // "A"
      } else if (contains(name, "_canc.xml") || contains(name, "_evt.xml")) {
        readCFeCanc(cfe);  // "C" once its sale is stored, else still "X": the file waits
      }
      FLocalError = "13";
      if (cfe.Operacao == "A" || cfe.Operacao == "C") {
        if (!existsEventoSAT(cfe)) {
          insertEventoSAT(cfe);
          done.stored = true;
        }
        done.archive = true;
      }
      FLocalError = "14";
      break;
    }
    default:  // unreadable
      FLocalError = "15";
      if (moveToErro(name)) ++importCounts().erro;
      FLocalError = "16";
      break;
  }
  return done;
}

// The voiding of an interval: one row per homologated number. Its own trap logs a failure with
// the code "21" and leaves the file in the folder, none of its rows stored.
ImportBatch::File TDM_INTEGRADOR::importVoidedInterval(const std::string& name, ArNFCe& nfces) {
  ImportBatch::File done{name};
  if (FImportBatch != nullptr) FImportBatch->expectSeveralWrites();
  try {
    nfces.clear();
    readInutNFeIntervalo(nfces, name);
    // Entries that are not homologated (102) hold their status alone: they are not stored.
    for (const RNFCe& entry : nfces) {
      if (entry.Status == 102 && !existsEventoNFCe(entry)) {
        insertEventoNFCe(entry);
        done.stored = true;
      }
    }
    done.archive = nfces.front().Status != 0;
  } catch (...) {
    if (FImportBatch != nullptr) undoFile(*FImportBatch);
    FLocalError = "21";
    writeLog("LocalErros: " + FLocalError, LogLevel::Error);
    writeLog("Falha na inutilização por intervalo: " + errorText(std::current_exception()), LogLevel::Error);
    return ImportBatch::File{name};
  }
  return done;
}

bool TDM_INTEGRADOR::databaseConnectionLost() {
  try {
    Session& session = configuredSession();
    if (!session.connected()) return true;
    // A failed statement does not tell by itself whether the link is gone: ask the server.
    session.openQuery(isOracle() ? "select 1 from dual" : "select 1 from rdb$database");
    return false;
  } catch (...) {
    return true;
  }
}

void TDM_INTEGRADOR::sweepOldFiles() {
  if (!FContinue) return;
  const std::string& folder = FParametroSistema.PathRetornoERP;
  const TDateTime now = nowLocal();
  const int days = FParametroSistema.QtdeDias;
  FileListing waiting(folder + kImportPattern);
  for (std::string name; waiting.next(name);) {
    if (!FContinue) return;
    if (isAtLeastDaysOld(getFileDate(folder + name), days, now)) {
      moveToOld(name);
      ++importCounts().old;
    }
  }
  // A copy keeps its original's modification time: it is aged by when it was made, so an old
  // file's export copy lives QtdeDias days from its making, for the export to take it.
  const std::string exported = folder + "ExpFiscal/";
  FileListing copies(exported + kImportPattern);
  for (std::string name; copies.next(name);) {
    if (!FContinue) return;
    if (isAtLeastDaysOld(fileStatusChangeDate(exported + name), days, now)) deleteFile(exported + name);
  }
}

int TDM_INTEGRADOR::getXMLKind() const {
  if (FAtts.empty() || FTags.empty()) return 2;
  const std::string& first = FAtts.front();
  if (first.find("CFe.") != std::string::npos || first.find("CFeCanc.") != std::string::npos) return 1;
  return 0;
}

}  // namespace integrador
