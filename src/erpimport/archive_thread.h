// The archive of an import folder's committed batches on a thread of its own, so that the next
// batch is read and stored meanwhile: one batch at a time, each started once the one before is
// archived, its files leaving the folder in their order (see archiveBatch).
//
// Nothing escapes the thread: whatever the archive throws becomes the batch's logged error, its
// files staying in the folder (their rows are found by the next cycle, which archives them).
// Without a thread to spare, a batch is archived on the caller's. The counts and the environment
// are borrowed; the destructor waits for the archive in work.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "common/env.h"
#include "erpimport/archive.h"

namespace integrador {

class ArchiveThread {
 public:
  ArchiveThread(std::string folder, Env& env, int& archived) : folder_(std::move(folder)), env_(env), counted_(archived) {}
  ~ArchiveThread();
  ArchiveThread(const ArchiveThread&) = delete;
  ArchiveThread& operator=(const ArchiveThread&) = delete;

  // Collects the archive before (see collect), then starts the archive of `names`.
  void start(std::vector<std::string> names);
  // Waits for the archive in work, if any: adds the files it archived to the count and logs what
  // failed in it.
  void collect();

 private:
  const std::string folder_;
  Env& env_;
  int& counted_;
  // thread_ works on names_ and writes result_, neither touched here until collect has joined it.
  std::thread thread_;
  std::vector<std::string> names_;
  BatchArchive result_;
};

// Test hook: runs on the archive thread before each committed batch is archived; what it throws
// stands for a failure of the archive itself. nullptr (the default) for none.
void setArchiveStartHookForTesting(void (*hook)());

}  // namespace integrador
