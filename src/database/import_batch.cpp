/*
 * Gathers the writes of several imported files into one transaction of the session, with a
 * savepoint per file so that one failed file can be undone alone. Callers run beforeWrite before
 * each write, then fileDone or undoFile for each file, and commit once due() says so. A batch that
 * still holds uncommitted writes is rolled back when it is destroyed.
 */
#include "database/import_batch.h"

#include <utility>

namespace integrador {
namespace {

constexpr const char* kFileSavepoint = "IMPORTACAO_ARQUIVO";

}  // namespace

ImportBatch::ImportBatch(Session& session, ImportBatchLimits limits) : session_(session), limits_(limits) {}

ImportBatch::~ImportBatch() {
  if (!wrote_) return;
  try {
    session_.rollback();
  } catch (...) {
  }
}

void ImportBatch::beforeWrite() {
  if (!wrote_) firstWrite_ = std::chrono::steady_clock::now();
  wrote_ = true;
  // No savepoint is needed when one is already set, or when a file with a single write runs on a
  // backend where a failed statement keeps the transaction.
  if (fileSavepoint_ || (!severalWrites_ && session_.failedStatementKeepsTransaction())) return;
  session_.setSavepoint(kFileSavepoint);
  fileSavepoint_ = true;
}

void ImportBatch::undoFile() {
  if (!fileSavepoint_) return;
  // The flag is cleared before the rollback, so a rollback that throws is never tried again for
  // this file.
  fileSavepoint_ = false;
  session_.rollbackToSavepoint(kFileSavepoint);
}

void ImportBatch::fileDone(File file) {
  // The savepoint stays: the next file's takes its name over.
  fileSavepoint_ = false;
  severalWrites_ = false;
  if (file.stored || file.archive) files_.push_back(std::move(file));
}

bool ImportBatch::due() const {
  if (static_cast<int>(files_.size()) >= limits_.files) return true;
  return wrote_ && std::chrono::steady_clock::now() - firstWrite_ >= limits_.age;
}

std::vector<ImportBatch::File> ImportBatch::commit() {
  fileSavepoint_ = false;
  severalWrites_ = false;
  if (wrote_) {
    try {
      session_.commit();
    } catch (...) {
      // The flag is cleared before rolling back, so the destructor does not roll back a second
      // time, and the failed batch's files are dropped.
      wrote_ = false;
      files_.clear();
      try {
        session_.rollback();
      } catch (...) {
      }
      throw;
    }
  }
  wrote_ = false;
  return std::exchange(files_, {});
}

}  // namespace integrador
