// The import of one integration folder: each file read, classified, stored and archived, then
// the folder's sweep of old files.
//
// A failure in one file is logged with the folder, the file and the step code and leaves that
// file where it is; the scan goes on with the next file, so one bad document never blocks the
// files after it nor the folder's sweep (which moves a file stuck for `qtdeDias` days to OLD).
// Only a failure that shows the database connection itself is gone ends the folder's scan (it
// is thrown to the caller), as every later file would fail the same way.
//
// The stages of a file: read and classified (importFile, one function per kind of document);
// stored, or for a sale left waiting to be stored with the sales after it in one request
// (WaitingSales, stored by storeWaitingSales); handed to the batch (see ImportBatch), whose
// transaction is committed when it is due, when the listing ends or when `keepGoing` turns false
// (read before each file: `--once` serves a stop request so, while the service lets its running
// cycle end); only then do its files leave the folder, in listing order, on the archive thread
// (ArchiveThread) while the next batch is read; importFolder returns once the last is archived.
// Every other file, and every failure's log lines, come after the rows of the sales before it, so
// rows, archive and log are those of the files handled one by one in listing order.
//
// Everything is borrowed: the back office's session, the document lists, the integrator's step
// code and file name (`progress`, which its error messages read), the stop flag, the environment
// and the folder's counts must outlive the import.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/progress.h"
#include "database/back_office.h"
#include "database/event_store.h"
#include "database/import_batch.h"
#include "database/records.h"
#include "erpimport/archive_thread.h"
#include "erpimport/document_reader.h"
#include "erpimport/import_steps.h"
#include "erpimport/import_summary.h"
#include "erpimport/waiting_sales.h"

namespace integrador {

// The import's file pattern: letter case ignored, as the original platform lists it.
inline constexpr const char* kImportPattern = "*_*.xml";

struct FolderImportSettings {
  std::string folder;  // ends in a separator
  int qtdeDias = 30;
  int qtdeDiasErro = 3;
  ImportBatchLimits batchLimits;
};

struct ImportProgress {
  std::string& localError;       // the step code in work ("LocalErros")
  std::string& currentFileName;  // the file in work ("CurrentFileName")
};

class FolderImport {
 public:
  FolderImport(const FolderImportSettings& settings, BackOffice backOffice, DocumentLists lists,
               ImportProgress progress, const std::atomic<bool>& keepGoing, Env& env, ImportSummary::Folder& counts);
  void importFolder();
  void sweepOldFiles();

 private:
  // The listed files, in batches (see above).
  void importFiles(const std::vector<std::string>& names);
  // One file: read, classified, its rows stored in the open batch (or, for a sale, left waiting:
  // nothing returned), and whether it is to be archived once the batch is committed (an
  // unreadable file is moved to ERRO at once, when old enough). Throws.
  std::optional<ImportBatch::File> importFile(const std::string& fileName);
  // The kinds of document, each read and stored by one function (from importFile).
  std::optional<ImportBatch::File> importSale(const std::string& name, const std::string& path);
  ImportBatch::File importNFeEvent(const std::string& name);
  ImportBatch::File importSat(const std::string& name);
  ImportBatch::File importUnreadable(const std::string& name);
  // The row of an NF-e family record, stored unless its status says otherwise.
  ImportBatch::File storeNFe(const std::string& name, const RNFCe& nfce);
  // A "procInutNFe.xml" file: its entries stored, the file to be archived; failures caught and
  // logged, the file's rows undone.
  ImportBatch::File importVoidedInterval(const std::string& fileName);
  // Commits the batch, then hands its files to be archived to the archive thread; a failed commit
  // is logged and its files stay. Throws only when the connection is gone.
  void settleImportBatch(ImportBatch& batch);

  void step(ImportStep s) {
    localError_ = stepCode(s);
    markProgress();
  }
  void showProgress(const std::string& path, ImportStep s) {
    currentFileName_ = path;
    step(s);
  }
  void undoFile(ImportBatch& batch);
  // Runs the work of one file and hands its outcome to the batch, after the sales still waiting;
  // a failure is logged (after what those sales log) and leaves the file in the folder; a lost
  // connection is thrown.
  template <class Work>
  void finishFile(const std::string& name, Work&& work);
  void failedFile(const std::string& name);
  // Stores the waiting sales (see WaitingSales) and hands each to the batch in listing order,
  // storing alone those no request stored. The only place their rows are stored; it runs before
  // any other file's database work or log line and before a batch is committed, so rows, archive
  // and log come in listing order. Throws only when the connection is gone.
  void storeWaitingSales();
  // The same within another file's work, whose file name and step are shown again afterwards.
  void storeWaitingSalesKeepingProgress();
  std::optional<ImportBatch::File> finishSale(WaitingSales::Taken& taken);
  EventStore store();
  DocumentReader reader();

  const FolderImportSettings settings_;
  const BackOffice backOffice_;
  DocumentLists lists_;
  std::string& localError_;
  std::string& currentFileName_;
  const std::atomic<bool>& keepGoing_;  // read before each file
  Env& env_;
  ImportSummary::Folder& counts_;
  ImportBatch* batch_ = nullptr;  // the open batch while the folder's files are read
  // The records read, reused from file to file.
  RNFCe nfce_;
  RCFe cfe_;
  ArNFCe nfces_;

  // Sales read whose rows wait to be stored together: none between files of another kind, and
  // none when the batch is committed.
  WaitingSales waiting_;

  // The archive of the committed batches (declared last: gone first, once its work is done).
  ArchiveThread archive_;
};

// The kind of the document loaded last (its value is the integrator's getXMLKind).
enum class DocumentKind { NFeFamily = 0, SatCFe = 1, Unreadable = 2 };
DocumentKind documentKind(const std::vector<std::string>& atts, const std::vector<std::string>& tags);

void logImportError(Env& env, const std::string& folder, const std::string& error, const std::string& currentFileName,
                    const std::string& localError);


}  // namespace integrador
