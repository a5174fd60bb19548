// One database transaction over several files of a folder, so the import pays one commit per
// batch instead of one per document.
//
// Each file's statements run inside the batch's transaction behind a savepoint of their own, set
// before the file's first write: a failed statement undoes that file's work alone and the batch
// goes on. Where a failed statement undoes itself and keeps the transaction (Firebird, Oracle), a
// file of one write needs no savepoint, and only a file announced to write several rows sets one.
// Queries of later files see the rows of earlier ones (same transaction), so two files of one
// document store one row. A file that is done waits in the batch until `commit`; only
// the files of a committed batch may leave the folder, which is what keeps a row and its file in
// agreement whatever instant the process dies at: before the commit nothing is stored and every
// file is still in the folder; after it, a file still in the folder finds its row and is only
// archived.
//
// The batch is due when it holds `files` files or when `age` has passed since its first write.
// Destroying a batch that was not committed rolls its transaction back, so no later statement on
// the session can commit it by accident.
//
// Errors: the session's DatabaseError. `commit` rolls the whole batch back before it rethrows.
// The session is borrowed and must outlive the batch.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "database/session.h"

namespace integrador {

struct ImportBatchLimits {
  int files = 500;
  std::chrono::milliseconds age{1000};
  // NFC-e documents whose rows go to the database in one request, where it allows (1: each
  // document alone).
  size_t rowsPerRequest = 16;
};

class ImportBatch {
 public:
  // A file whose work is done: archived once the batch is committed.
  struct File {
    std::string name;
    bool stored = false;   // it inserted rows
    bool archive = false;  // it leaves the folder for the archive
  };

  ImportBatch(Session& session, ImportBatchLimits limits);
  ~ImportBatch();
  ImportBatch(const ImportBatch&) = delete;
  ImportBatch& operator=(const ImportBatch&) = delete;

  // The file in work may write several rows, all or none of which must stay.
  void expectSeveralWrites() { severalWrites_ = true; }
  // Before each statement of the file in work that writes: the file's savepoint, once, when it
  // needs one.
  void beforeWrite();
  // Undoes what the file in work wrote (nothing when it wrote nothing). Throws DatabaseError
  // when the session cannot (the connection is gone).
  void undoFile();
  // The file in work is done; the next statement belongs to the next file. Sends nothing.
  void fileDone(File file);

  bool due() const;
  bool empty() const { return files_.empty() && !wrote_; }
  size_t size() const { return files_.size(); }

  // Commits and hands over the files of the batch, in the order they were done; the batch is
  // empty again. On failure the transaction is rolled back and the error rethrown: none of the
  // batch's files may leave the folder.
  std::vector<File> commit();

 private:
  Session& session_;
  const ImportBatchLimits limits_;
  std::vector<File> files_;
  bool wrote_ = false;          // the transaction holds writes not yet committed
  bool fileSavepoint_ = false;  // the file in work has its savepoint set
  bool severalWrites_ = false;  // the file in work announced several writes
  std::chrono::steady_clock::time_point firstWrite_{};
};

}  // namespace integrador
