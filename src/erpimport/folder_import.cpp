#include "erpimport/folder_import.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "common/ascii_text.h"
#include "common/exception_text.h"
#include "common/file_copy.h"
#include "common/file_listing.h"
#include "common/files.h"
#include "platform/file_system.h"
#include "database/nfce_status.h"
#include "database/session.h"
#include "common/file_writer.h"
#include "database/connection.h"
#include "database/import_batch.h"
#include "erpimport/archive.h"
#include "erpimport/import_steps.h"
#include "common/heap.h"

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
std::vector<std::string> sortedListing(const std::string& pattern, Env& env) {
  std::vector<std::string> names;
  FileListing listing(pattern);
  bool regular = false;
  for (std::string name; listing.next(name, &regular);) {
    if (regular) names.push_back(std::move(name));
    else env.log("Arquivo ignorado (não é um arquivo comum): " + name, LogLevel::Error);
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

}  // namespace

void logImportError(Env& env, const std::string& folder, const std::string& error, const std::string& currentFileName,
                    const std::string& localError) {
  env.log(folder + ": " + error, LogLevel::Error);
  env.log("CurrentFileName: " + currentFileName, LogLevel::Error);
  env.log("LocalErros: " + localError, LogLevel::Error);
}

FolderImport::FolderImport(const FolderImportSettings& settings, BackOffice backOffice, DocumentLists lists,
                           ImportProgress progress, const std::atomic<bool>& keepGoing, Env& env,
                           ImportSummary::Folder& counts)
    : settings_(settings),
      backOffice_(backOffice),
      lists_(lists),
      localError_(progress.localError),
      currentFileName_(progress.currentFileName),
      keepGoing_(keepGoing),
      env_(env),
      counts_(counts),
      waiting_(settings.batchLimits.rowsPerRequest),
      archive_(settings.folder, env, counts.archived) {}

EventStore FolderImport::store() { return EventStore(backOffice_, env_, batch_); }

DocumentReader FolderImport::reader() {
  return DocumentReader(TagReader(lists_.tags, lists_.atts, lists_.xmlFileName), store());
}

void FolderImport::importFolder() {
  if (!keepGoing_) return;
  // A folder that is not there lists nothing: said, so that a missing drive or a mistyped line of
  // Folders.txt does not pass for a folder with nothing to import.
  if (!directoryExists(settings_.folder)) {
    env_.log("Pasta de integração não encontrada: " + settings_.folder, LogLevel::Error);
    return;
  }
  step(ImportStep::kFolderStart);
  const std::string pattern = settings_.folder + kImportPattern;
  removeTemporaryFiles(settings_.folder + "ExpFiscal" + platform::pathSeparator());  // copies of a run killed mid-batch
  step(ImportStep::kPattern);
  step(ImportStep::kListing);
  const std::vector<std::string> names = sortedListing(pattern, env_);
  if (!names.empty()) {
    step(ImportStep::kFilesFound);
    importFiles(names);
    step(ImportStep::kFilesDone);
  }
  step(ImportStep::kFolderDone);
  trimHeap();
}

void FolderImport::importFiles(const std::vector<std::string>& names) {
  ImportBatch batch(backOffice_.session, settings_.batchLimits);
  batch_ = &batch;
  // However the import ends (a lost connection is thrown): the batch is let go, the sales still
  // waiting are dropped (their files stay in the folder), and the archive of the last committed
  // batch ends and says what failed.
  struct Cleanup {
    FolderImport& import;
    ~Cleanup() {
      import.batch_ = nullptr;
      import.waiting_.take();
      try {
        import.archive_.collect();
      } catch (...) {
      }
    }
  } cleanup{*this};
  const size_t batchFiles = static_cast<size_t>(std::max(settings_.batchLimits.files, 1));
  for (const std::string& name : names) {
    if (!keepGoing_) break;
    finishFile(name, [&] { return importFile(name); });
    if (waiting_.full() || batch.size() + waiting_.size() >= batchFiles) storeWaitingSales();
    if (batch.due()) {
      storeWaitingSales();
      settleImportBatch(batch);
    }
  }
  // The end of the listing, or a stop request: what is done is stored, committed and archived.
  storeWaitingSales();
  settleImportBatch(batch);
}

template <class Work>
void FolderImport::finishFile(const std::string& name, Work&& work) {
  ImportBatch& batch = *batch_;
  try {
    if (std::optional<ImportBatch::File> done = work()) {
      storeWaitingSales();  // the files reach the batch in listing order
      batch.fileDone(std::move(*done));
    }
  } catch (const DatabaseError&) {
    undoFile(batch);
    if (connectionLost(backOffice_.session, backOffice_.oracle)) throw;  // every later file would fail the same way
    failedFile(name);
  } catch (...) {
    undoFile(batch);
    failedFile(name);
  }
}

// The file's failure is logged after what the files before it still had to store, so the log
// keeps the listing order; the file stays in the folder.
void FolderImport::failedFile(const std::string& name) {
  const std::string error = errorText(std::current_exception());
  storeWaitingSalesKeepingProgress();
  logImportError(env_, settings_.folder, error, currentFileName_, localError_);
  batch_->fileDone({name});
}

void FolderImport::storeWaitingSales() {
  // Taken out first: a failure of one of them is logged without storing the others before it.
  WaitingSales sales = waiting_.take();
  while (!sales.empty()) {
    // A request that ends the connection names the first of its files as the file in work.
    showProgress(sales.front().path, ImportStep::kStoringNFe);
    EventStore groups = store();
    for (WaitingSales::Taken& taken : sales.storeNext(groups)) {
      const std::string name = taken.sale.file.name;  // the file's own name is moved out when it is done
      finishFile(name, [&] { return finishSale(taken); });
    }
  }
}

// A sale's last steps, as importSale takes them for a sale stored at once.
std::optional<ImportBatch::File> FolderImport::finishSale(WaitingSales::Taken& taken) {
  WaitingSale& sale = taken.sale;
  showProgress(sale.path, ImportStep::kStoringNFe);
  sale.file.stored = taken.inserted ? *taken.inserted : store().storeEventoNFCe(sale.nfce);
  step(ImportStep::kArchivingNFe);
  step(ImportStep::kNFeDone);
  return std::move(sale.file);
}

void FolderImport::storeWaitingSalesKeepingProgress() {
  if (waiting_.empty()) return;
  const std::string fileName = currentFileName_;
  const std::string code = localError_;
  storeWaitingSales();
  currentFileName_ = fileName;
  localError_ = code;
  markProgress();
}

void FolderImport::undoFile(ImportBatch& batch) {
  try {
    batch.undoFile();
  } catch (...) {
    // The connection is gone: the transaction went with it, which the next check finds.
  }
}

void FolderImport::settleImportBatch(ImportBatch& batch) {
  if (batch.empty()) return;
  std::vector<ImportBatch::File> files;
  const size_t size = batch.size();
  try {
    files = batch.commit();
  } catch (...) {
    const std::string error = errorText(std::current_exception());
    env_.log("Falha ao confirmar o lote de " + std::to_string(size) + " arquivo(s) de " +
                 settings_.folder + ": " + error,
             LogLevel::Error);
    // Nothing of the batch is stored: its files stay in the folder for the next cycle.
    if (connectionLost(backOffice_.session, backOffice_.oracle)) throw;
    return;
  }
  std::vector<std::string> archived;
  for (const ImportBatch::File& file : files) {
    if (file.stored) ++counts_.imported;
    if (file.archive) archived.push_back(file.name);
  }
  archive_.start(std::move(archived));
  trimHeap();
}

std::optional<ImportBatch::File> FolderImport::importFile(const std::string& name) {
  step(ImportStep::kFileStart);
  const std::string path = settings_.folder + name;
  step(ImportStep::kFilePath);
  std::string failure;
  const bool loaded = tryLoadXMLFile(path, lists_, failure);
  const DocumentKind kind = loaded ? documentKind(lists_.atts, lists_.tags) : DocumentKind::Unreadable;
  step(ImportStep::kFileLoaded);
  const bool sale = kind == DocumentKind::NFeFamily && contains(name, "_env.xml");
  // Whatever this file does with the database (a cancellation completes its sale's row, a
  // voiding looks up the rows before it), and what it logs, comes after the rows of the files
  // before it.
  if (!sale) storeWaitingSalesKeepingProgress();
  if (!loaded) env_.log(path + ": " + failure, LogLevel::Error);
  switch (kind) {
    case DocumentKind::NFeFamily:
      if (sale) return importSale(name, path);
      return importNFeEvent(name);
    case DocumentKind::SatCFe:
      return importSat(name);
    case DocumentKind::Unreadable:
      break;
  }
  return importUnreadable(name);
}

std::optional<ImportBatch::File> FolderImport::importSale(const std::string& name, const std::string& path) {
  step(ImportStep::kReadingNFe);
  reader().readNFCe(nfce_);
  if (nfce_status::isStored(nfce_.Status) && settings_.batchLimits.rowsPerRequest > 1 && store().storesTogether()) {
    // Stored with the sales that follow it, in one request (see storeWaitingSales).
    waiting_.add(WaitingSale{ImportBatch::File{name, false, nfce_.Status != nfce_status::kWaiting}, nfce_, path});
    return std::nullopt;
  }
  storeWaitingSalesKeepingProgress();
  return storeNFe(name, nfce_);
}

// A cancellation, a voiding (of one number or of an interval), or a name no reader takes.
ImportBatch::File FolderImport::importNFeEvent(const std::string& name) {
  step(ImportStep::kReadingNFe);
  if (contains(name, "_evt.xml")) {
    reader().readEventoNFCe(nfce_);
  } else if (contains(name, "_inut.xml")) {
    reader().readInutNFe(nfce_, name);
  } else if (contains(name, "procInutNFe.xml")) {
    return importVoidedInterval(name);
  } else {
    nfce_.Status = nfce_status::kNoReader;
  }
  return storeNFe(name, nfce_);
}

ImportBatch::File FolderImport::storeNFe(const std::string& name, const RNFCe& nfce) {
  ImportBatch::File done{name};
  step(ImportStep::kStoringNFe);
  if (nfce_status::isStored(nfce.Status)) done.stored = store().storeEventoNFCe(nfce);
  step(ImportStep::kArchivingNFe);
  done.archive = nfce.Status != nfce_status::kWaiting;  // archived once the batch is committed
  step(ImportStep::kNFeDone);
  return done;
}

ImportBatch::File FolderImport::importSat(const std::string& name) {
  ImportBatch::File done{name};
  step(ImportStep::kReadingSat);
  cfe_.Operacao = "X";
  if (contains(name, "_env.xml")) {
    reader().readCFe(cfe_);  // "A"
  } else if (contains(name, "_canc.xml") || contains(name, "_evt.xml")) {
    reader().readCFeCanc(cfe_);  // "C" once its sale is stored, else still "X": the file waits
  }
  step(ImportStep::kStoringSat);
  if (cfe_.Operacao == "A" || cfe_.Operacao == "C") {
    done.stored = store().storeEventoSAT(cfe_);
    done.archive = true;
  }
  step(ImportStep::kSatDone);
  return done;
}

ImportBatch::File FolderImport::importUnreadable(const std::string& name) {
  step(ImportStep::kUnreadable);
  if (moveToErro(settings_.folder, name, settings_.qtdeDiasErro, env_.nowLocal())) ++counts_.erro;
  step(ImportStep::kUnreadableDone);
  return ImportBatch::File{name};
}

// The voiding of an interval: one row per homologated number. Its own trap logs a failure with
// the code "21" and leaves the file in the folder, none of its rows stored.
ImportBatch::File FolderImport::importVoidedInterval(const std::string& name) {
  ImportBatch::File done{name};
  if (batch_ != nullptr) batch_->expectSeveralWrites();
  try {
    nfces_.clear();
    reader().readInutNFeIntervalo(nfces_, name);
    // Entries that are not homologated (102) hold their status alone: they are not stored.
    for (const RNFCe& entry : nfces_) {
      if (entry.Status == nfce_status::kVoidingHomologated && store().storeEventoNFCe(entry)) done.stored = true;
    }
    done.archive = nfces_.front().Status != nfce_status::kWaiting;
  } catch (...) {
    if (batch_ != nullptr) undoFile(*batch_);
    step(ImportStep::kVoidedInterval);
    env_.log("LocalErros: " + localError_, LogLevel::Error);
    env_.log("Falha na inutilização por intervalo: " + errorText(std::current_exception()), LogLevel::Error);
    return ImportBatch::File{name};
  }
  return done;
}


void FolderImport::sweepOldFiles() {
  if (!keepGoing_) return;
  const std::string& folder = settings_.folder;
  const TDateTime now = env_.nowLocal();
  const int days = settings_.qtdeDias;
  FileListing waiting(folder + kImportPattern);
  for (std::string name; waiting.next(name);) {
    if (!keepGoing_) return;
    if (isAtLeastDaysOld(fileModificationDate(folder + name), days, now)) {
      moveToOld(settings_.folder, name);
      ++counts_.old;
    }
  }
  // A copy keeps its original's modification time: it is aged by when it was made, so an old
  // file's export copy lives QtdeDias days from its making, for the export to take it.
  const std::string exported = folder + "ExpFiscal" + platform::pathSeparator();
  FileListing copies(exported + kImportPattern);
  for (std::string name; copies.next(name);) {
    if (!keepGoing_) return;
    if (isAtLeastDaysOld(fileStatusChangeDate(exported + name), days, now)) deleteFile(exported + name);
  }
}

DocumentKind documentKind(const std::vector<std::string>& atts, const std::vector<std::string>& tags) {
  if (atts.empty() || tags.empty()) return DocumentKind::Unreadable;
  const std::string& first = atts.front();
  if (first.find("CFe.") != std::string::npos || first.find("CFeCanc.") != std::string::npos) return DocumentKind::SatCFe;
  return DocumentKind::NFeFamily;
}

}  // namespace integrador
