#include "erpimport/archive_thread.h"

#include <atomic>
#include <exception>
#include <utility>

#include "common/exception_text.h"

namespace integrador {
namespace {

std::atomic<void (*)()> archiveStartHook{nullptr};

// archiveBatch where nothing may escape (see archive_thread.h).
BatchArchive archiveGuarded(const std::string& folder, const std::vector<std::string>& names) noexcept {
  try {
    if (void (*hook)() = archiveStartHook.load()) hook();
    return archiveBatch(folder, names);
  } catch (...) {
    BatchArchive failed;
    try {
      failed.errors.push_back("moveFileToBackup: " + errorText(std::current_exception()));
    } catch (...) {
      // No memory for the message: the files that stayed say it in the next cycle.
    }
    return failed;
  }
}

}  // namespace

void setArchiveStartHookForTesting(void (*hook)()) { archiveStartHook = hook; }

ArchiveThread::~ArchiveThread() {
  if (thread_.joinable()) thread_.join();
}

void ArchiveThread::start(std::vector<std::string> names) {
  collect();  // the files of the batch before leave first
  names_ = std::move(names);
  if (names_.empty()) return;
  try {
    thread_ = std::thread([this] { result_ = archiveGuarded(folder_, names_); });
  } catch (...) {
    result_ = archiveGuarded(folder_, names_);  // no thread to spare: archived here
  }
}

void ArchiveThread::collect() {
  if (thread_.joinable()) thread_.join();
  counted_ += result_.archived;
  for (const std::string& error : result_.errors) env_.log(error, LogLevel::Error);
  result_ = BatchArchive{};
}

}  // namespace integrador
