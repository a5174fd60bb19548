// Flush benchmark: what making a batch of export copies durable costs, by way of flushing. Writes
// N files of S bytes into a folder (as CopyBatch::stage does), then makes them durable one way,
// renames them and flushes the folder; prints the best of R rounds of each way:
//   syncfs            one flush of the whole file system (what the import did before; not a
//                     guarantee: FUSE and some network file systems ignore it)
//   fsync, in turn    each file flushed after the other
//   together          flushFilesTogether (a few threads at once)
//   hint + together   each file handed to writeback as it is written, then flushFilesTogether
//                     (what the import does)
//
//   build/bin/bench_flush [FOLDER] [--files N] [--bytes S] [--rounds R]   (default: bench-flush
//   in the current folder, removed at the end; 500 files of 8 KB, 5 rounds)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/file_flush.h"
#include "platform/file_system.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Way {
  const char* name;
  bool hint;
  std::function<void(const std::string& folder, const std::vector<std::string>& paths)> flush;
};

void die(const std::string& message) {
  std::fprintf(stderr, "bench_flush: %s\n", message.c_str());
  std::exit(1);
}

// One round: write, flush as `way` says, rename, flush the folder. Milliseconds of the last three.
double flushRound(const std::string& folder, const Way& way, int files, size_t bytes, int number) {
  const std::string content(bytes, 'x');
  std::vector<std::string> temporaries;
  for (int i = 0; i < files; ++i) {
    temporaries.push_back(folder + "/.copy" + std::to_string(number) + "_" + std::to_string(i) + ".xml.part");
    int error = 0;
    auto file = integrador::platform::OpenFile::forWriting(temporaries.back(),
                                                           integrador::platform::OpenFile::Create::Truncate, false, error);
    if (!file.isOpen() || file.writeAll(content) != 0) die("cannot write " + temporaries.back());
    if (way.hint) file.startWriteback();
    file.close();
  }
  const auto start = Clock::now();
  way.flush(folder, temporaries);
  for (int i = 0; i < files; ++i) {
    const std::string target = folder + "/copy" + std::to_string(number) + "_" + std::to_string(i) + ".xml";
    if (::rename(temporaries[i].c_str(), target.c_str()) != 0) die("cannot rename " + temporaries[i]);
  }
  if (integrador::syncFolder(folder) != 0) die("cannot flush " + folder);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = "bench-flush";
  int files = 500, rounds = 5;
  size_t bytes = 8192;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc) {
      files = std::atoi(argv[++i]);
    } else if (arg == "--bytes" && i + 1 < argc) {
      bytes = static_cast<size_t>(std::atol(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      folder = arg;
    }
  }
  auto eachInTurn = [](const std::string&, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) die("cannot flush " + path);
      ::close(fd);
    }
  };
  auto together = [](const std::string&, const std::vector<std::string>& paths) {
    for (const int error : integrador::flushFilesTogether(paths))
      if (error != 0) die(std::string("cannot flush: ") + std::strerror(error));
  };
  const Way ways[] = {
      {"syncfs", false,
       [](const std::string& f, const std::vector<std::string>&) {
         const int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY);
         if (fd < 0 || ::syncfs(fd) != 0) die("cannot syncfs " + f);
         ::close(fd);
       }},
      {"fsync, in turn", false, eachInTurn},
      {"together", false, together},
      {"hint + together", true, together},
  };
  std::printf("%d files of %zu bytes, best of %d rounds, in %s\n", files, bytes, rounds, folder.c_str());
  int number = 0;
  for (const Way& way : ways) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
      fs::remove_all(folder);
      fs::create_directories(folder);
      ::sync();
      best = std::min(best, flushRound(folder, way, files, bytes, number++));
    }
    std::printf("  %-16s %8.1f ms  (%.3f ms a file)\n", way.name, best, best / files);
  }
  fs::remove_all(folder);
  return 0;
}
