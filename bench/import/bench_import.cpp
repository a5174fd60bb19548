// Import benchmark: N generated NFC-e files imported by one doImportERP into the real Firebird
// server, against two floors measured on the same files, each the sum of the libxml2 parse
// alone, the statements through the same connection without XML, and the copy and delete of the
// files: the floor of one commit per file (the existence check, insert and commit of each
// document) and the batched floor (the same check and insert behind each file's savepoint, one
// commit per batch of the import's size). Each N runs in its own child process so that its peak
// resident memory is its own.
//
// Two bare floors show what the database alone costs: the insert of each document as a literal
// statement, nothing parsed, nothing checked, one commit per document, then one per batch. Beside
// each figure, the CPU time the Firebird server process spent on it per document (from its
// /proc/<pid>/stat: the server named by INTEGRADOR_FB_PID, which .test-servers/env sets).
//
//   source .test-servers/env && build/bin/bench_import [--repeat R] [N ...]   (default: 3, 1000 20000)
//
// Every time printed is the best of R runs. BENCH_IMPORT_DBDIR puts the database in another
// folder the server can write (/dev/shm takes the disk's flush times out of both sides);
// BENCH_IMPORT_ONLY=1 measures the import alone, without the floors (to profile it, or to compare
// two builds run in turn).
//
// BENCH_IMPORT_BACKEND=odbc runs the same on the ODBC path instead: BD "ORACLE" on a new database
// of the PostgreSQL stand-in (INTEGRADOR_PG_*), through the driver BENCH_IMPORT_ODBC_DRIVER names
// (a connection string's Driver value; default {PostgreSQL Unicode}), without the driver's own
// per-statement savepoints (Protocol=7.4-1), which Oracle has no need of. The server CPU is not
// read there.
#include <libxml/parser.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "database/event_store.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "common/app_path.h"
#include "nfce_document.h"
#include "support/process_cpu.h"
#include "support/process_memory.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time and the server's CPU time of one measured part.
struct Span {
  double wall = 1e300;
  double serverCpu = 1e300;
  double ownCpu = 1e300;  // the benchmark's process: the import's own CPU, parse to archive
  void keepBest(const Span& other) {
    wall = std::min(wall, other.wall);
    serverCpu = std::min(serverCpu, other.serverCpu);
    ownCpu = std::min(ownCpu, other.ownCpu);
  }
};

struct Result {
  int files = 0;
  double parseSeconds = 0, copySeconds = 0;
  Span import, checked, checkedBatched, bare, bareBatched;
  bool serverCpuKnown = false;
  bool floorsMeasured = false;
  int batchFiles = 0;
  long peakKb = 0;
  int rows = 0;
  int left = 0;
};

std::string env(const char* name, const std::string& fallback = "") {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool odbcBackend() { return env("BENCH_IMPORT_BACKEND") == "odbc"; }

pid_t serverPid() {
  return odbcBackend() ? 0 : static_cast<pid_t>(std::atol(env("INTEGRADOR_FB_PID", "0").c_str()));
}

// Runs `part` and measures it; the server's CPU is -1 when it cannot be read.
template <class Part>
Span measure(Part&& part) {
  const double cpuBefore = bench::processCpuSeconds(serverPid());
  const double ownBefore = bench::ownCpuSeconds();
  const auto start = Clock::now();
  part();
  Span span;
  span.wall = seconds(start);
  span.ownCpu = bench::ownCpuSeconds() - ownBefore;
  const double cpuAfter = bench::processCpuSeconds(serverPid());
  span.serverCpu = cpuBefore < 0 || cpuAfter < 0 ? -1 : cpuAfter - cpuBefore;
  return span;
}

void die(const std::string& message) {
  std::fprintf(stderr, "bench_import: %s\n", message.c_str());
  std::exit(1);
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int countRows(integrador::TDM_INTEGRADOR& dm) {
  auto q = dm.configuredSession().openQuery("select count(1) EXISTE from TOFF_EVENTO_NFCE");
  return q->asInteger("EXISTE");
}

// Writes the N documents into `folder` (their modification time is now).
void writeDocuments(int n, const std::string& folder) {
  for (int i = 0; i < n; ++i) {
    const bench::GeneratedNFCe doc = bench::makeNFCe(i);
    std::ofstream(folder + doc.fileName, std::ios::binary) << doc.xml;
  }
}

std::vector<integrador::RNFCe> expectedRows(int n) {
  std::vector<integrador::RNFCe> rows;
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) rows.push_back(bench::makeNFCe(i).row);
  return rows;
}

std::vector<std::string> fileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  return names;
}

void freshFolder(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

Result runOnce(int n, int repeat, const std::string& work) {
  Result best;
  best.files = n;
  best.parseSeconds = best.copySeconds = 1e300;
  const bool odbc = odbcBackend();
  const std::string host = env(odbc ? "INTEGRADOR_PG_HOST" : "INTEGRADOR_FB_HOST", "127.0.0.1");
  const std::string port = env(odbc ? "INTEGRADOR_PG_PORT" : "INTEGRADOR_FB_PORT", odbc ? "5433" : "3050");
  const std::string user = env(odbc ? "INTEGRADOR_PG_USER" : "INTEGRADOR_FB_USER", odbc ? "postgres" : "SYSDBA");
  const std::string password = env(odbc ? "INTEGRADOR_PG_PASSWORD" : "INTEGRADOR_FB_PASSWORD");
  const std::string dbdir = env("BENCH_IMPORT_DBDIR", env("INTEGRADOR_FB_DBDIR"));
  if (!odbc && dbdir.empty()) die("INTEGRADOR_FB_DBDIR is not set: source .test-servers/env first");

  const std::string database = odbc ? "bench_import_" + std::to_string(::getpid())
                                    : dbdir + "/bench-import-" + std::to_string(::getpid()) + ".gdb";
  const std::string pgEnvironment = "PGHOST=" + shellQuote(host) + " PGPORT=" + shellQuote(port) +
                                    " PGUSER=" + shellQuote(user) + " PGPASSWORD=" + shellQuote(password) + " ";
  const std::string create =
      odbc ? pgEnvironment + "bash " +
                 shellQuote(std::string(INTEGRADOR_SOURCE_DIR) + "/schema/create-postgres-standin.sh") + " " + database
           : "ISC_USER=" + shellQuote(user) + " ISC_PASSWORD=" + shellQuote(password) + " bash " +
                 shellQuote(std::string(INTEGRADOR_SOURCE_DIR) + "/schema/create-firebird-database.sh") + " " +
                 shellQuote(host + "/" + port + ":" + database);
  if (std::system(create.c_str()) != 0) die("cannot create the database " + database);
  struct Cleanup {
    std::string database;
    std::string dropCommand;  // ODBC: the stand-in's database is dropped
    ~Cleanup() {
      if (!dropCommand.empty()) {
        if (std::system(dropCommand.c_str()) != 0)
          std::fprintf(stderr, "bench_import: %s not dropped\n", database.c_str());
        return;
      }
      std::error_code ec;
      fs::remove(database, ec);
    }
  } cleanup{database, odbc ? pgEnvironment + "psql -X -q -d postgres -c " +
                                 shellQuote("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)") + " >/dev/null"
                           : std::string()};

  const std::string app = work + "/app/";
  const std::string set = work + "/set/";        // the pristine documents
  const std::string in = work + "/in/";          // the import folder
  const std::string copySource = work + "/copy-src/";
  const std::string copyTarget = work + "/copy-dst/";
  fs::create_directories(app + "Log");
  fs::create_directories(set);
  integrador::setAppPath(app);
  writeDocuments(n, set);

  auto dm = std::make_unique<integrador::TDM_INTEGRADOR>();
  auto& p = dm->FParametroSistema;
  p.ImportaXMLAtivo = 1;
  p.QtdeDias = 30;
  p.QtdeDiasErro = 3;
  if (odbc) {
    p.BD = "ORACLE";
    p.OracleHost = host;
    p.OraclePort = port;
    p.OracleInstance = database;
    p.OracleUsuario = user;
    p.OracleSenha = password;
    // Protocol=7.4-1: the PostgreSQL driver would otherwise wrap each statement in a savepoint of
    // its own (its stand-in for the statement-level rollback Oracle does on the server), two more
    // requests a statement that Oracle never makes.
    p.OracleConexaoODBC = "Driver=" + env("BENCH_IMPORT_ODBC_DRIVER", "{PostgreSQL Unicode}") +
                          ";Server={host};Port={port};Database={instance};Uid={user};Pwd={password};Protocol=7.4-1";
  } else {
    p.BD = "FIREBIRD";
    p.IPServidorTirvel = host;
    p.FirebirdPorta = std::atoi(port.c_str());
    p.FirebirdBanco = database;
    p.FirebirdUsuario = user;
    p.FirebirdSenha = password;
  }
  p.OraclePrefixo = 0;
  dm->FDirList = {in};
  dm->FContinue = true;
  if (!dm->connectDatabase()) die("cannot connect to " + database + " (see " + app + "Log)");

  // The same existence check, insert and commit through the same connection, without XML.
  auto storeRows = [&] {
    std::vector<integrador::RNFCe> rows = expectedRows(n);
    const Span span = measure([&] {
      for (const auto& row : rows)
        if (!dm->existsEventoNFCe(row)) dm->insertEventoNFCe(row);
    });
    if (countRows(*dm) != n) die("floor: rows missing");
    dm->executeSQL("delete from TOFF_EVENTO_NFCE");
    return span;
  };
  // The same statements in the import's batches: a savepoint per file, a commit per batch.
  auto storeRowsBatched = [&] {
    std::vector<integrador::RNFCe> rows = expectedRows(n);
    const integrador::ImportBatchLimits limits = dm->FImportBatchLimits;
    const Span span = measure([&] {
      integrador::ImportBatch batch(dm->configuredSession(), limits);
      dm->FImportBatch = &batch;
      for (const auto& row : rows) {
        if (!dm->existsEventoNFCe(row)) dm->insertEventoNFCe(row);
        batch.fileDone({"", true, true});
        if (batch.due()) batch.commit();
      }
      batch.commit();
      dm->FImportBatch = nullptr;
    });
    if (countRows(*dm) != n) die("batched floor: rows missing");
    dm->executeSQL("delete from TOFF_EVENTO_NFCE");
    return span;
  };
  // Each document's insert as a literal statement, no check, one commit per `perCommit` documents.
  auto bareInserts = [&](int perCommit) {
    std::vector<std::string> inserts;
    inserts.reserve(static_cast<size_t>(n));
    for (const auto& row : expectedRows(n)) inserts.push_back(dm->eventStore().insertEventoNFCeStatement(row).literalText());
    integrador::Session& session = dm->configuredSession();
    const Span span = measure([&] {
      int pending = 0;
      for (const auto& insert : inserts) {
        session.execute(insert);
        if (++pending == perCommit) {
          session.commit();
          pending = 0;
        }
      }
      session.commit();
    });
    if (countRows(*dm) != n) die("bare floor: rows missing");
    dm->executeSQL("delete from TOFF_EVENTO_NFCE");
    return span;
  };
  storeRows();  // the database file grows on the first pass: not measured
  best.batchFiles = dm->FImportBatchLimits.files;

  // Each part is measured `repeat` times, alternating, and its best time kept: the machine and
  // its disk are shared, and the slowest runs measure the neighbours, not this code.
  const bool importOnly = !env("BENCH_IMPORT_ONLY").empty();
  for (int r = 0; r < repeat; ++r) {
    // Every timed part starts with nothing left to write back, and the parts that write files
    // (copies, the import) end with their data on disk, so each pays for its own writes.
    // The names are listed again in every run and dropped before the import, whose memory is
    // measured on its own.
    std::vector<std::string> names = fileNames(set);
    // libxml2 parse alone (default options, file read included).
    ::sync();
    auto t = Clock::now();
    for (const auto& name : names) {
      xmlDocPtr doc = xmlReadFile((set + name).c_str(), nullptr, 0);
      if (doc == nullptr) die("parse failed: " + name);
      xmlFreeDoc(doc);
    }
    best.parseSeconds = std::min(best.parseSeconds, seconds(t));

    // The floors, unless only the import is measured (BENCH_IMPORT_ONLY, for profiling it).
    if (!importOnly) {
      ::sync();
      best.checked.keepBest(storeRows());
      ::sync();
      best.checkedBatched.keepBest(storeRowsBatched());
      ::sync();
      best.bare.keepBest(bareInserts(1));
      ::sync();
      best.bareBatched.keepBest(bareInserts(best.batchFiles));

      // Copy into a day folder and the export folder, then delete the source, on duplicates.
      freshFolder(copySource);
      freshFolder(copyTarget + "day");
      freshFolder(copyTarget + "ExpFiscal");
      for (const auto& name : names) fs::copy_file(set + name, copySource + name);
      ::sync();
      t = Clock::now();
      for (const auto& name : names) {
        fs::copy_file(copySource + name, copyTarget + "day/" + name);
        fs::copy_file(copySource + name, copyTarget + "ExpFiscal/" + name);
        fs::remove(copySource + name);
      }
      ::sync();
      best.copySeconds = std::min(best.copySeconds, seconds(t));
    }

    // End to end: one import step over the folder, nothing of the set held in memory.
    freshFolder(in);
    for (const auto& name : names) fs::copy_file(set + name, in + name);
    std::vector<std::string>().swap(names);
    ::malloc_trim(0);
    ::sync();
    bench::resetPeakRss();
    best.import.keepBest(measure([&] {
      dm->doImportERP();
      ::sync();
    }));
    best.peakKb = std::max(best.peakKb, bench::statusKb("VmHWM:"));
    best.rows = countRows(*dm);
    best.left = static_cast<int>(fileNames(in).size());
    if (best.rows != n || best.left != 0) break;
    dm->executeSQL("delete from TOFF_EVENTO_NFCE");
  }
  dm.reset();
  best.serverCpuKnown = best.import.serverCpu >= 0;
  best.floorsMeasured = !importOnly;
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const int value = std::atoi(i + 1 < argc && arg == "--repeat" ? argv[++i] : argv[i]);
    if (value <= 0) {
      std::fprintf(stderr, "usage: %s [--repeat R] [N ...]   (default: R 3, N 1000 20000)\n", argv[0]);
      return 2;
    }
    if (arg == "--repeat") {
      repeat = value;
    } else {
      sizes.push_back(value);
    }
  }
  if (sizes.empty()) sizes = {1000, 20000};

  std::vector<Result> results;
  for (int n : sizes) {
    const fs::path work = fs::temp_directory_path() / ("bench-import-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    int fds[2];
    if (::pipe(fds) != 0) die("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      const Result r = runOnce(n, repeat, work.string());
      if (::write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
      _exit(0);
    }
    ::close(fds[1]);
    Result r;
    const bool got = ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ec;
    fs::remove_all(work, ec);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the run with N=" + std::to_string(n) + " failed");

    const double floor = r.parseSeconds + r.checked.wall + r.copySeconds;
    const double batchedFloor = r.parseSeconds + r.checkedBatched.wall + r.copySeconds;
    std::printf("N=%d (best of %d): end to end %.3f s = %.1f files/s (%d rows stored, %d files left in the folder)\n", r.files,
                repeat, r.import.wall, r.files / r.import.wall, r.rows, r.left);
    if (r.floorsMeasured) {
      std::printf("  floor, one commit per file: parse %.3f s + check/insert/commit %.3f s + copy/delete %.3f s = %.3f s "
                  "(%.1f files/s)\n",
                  r.parseSeconds, r.checked.wall, r.copySeconds, floor, r.files / floor);
      std::printf("  batched floor, one commit per %d files: parse %.3f s + check/insert %.3f s + copy/delete %.3f s = "
                  "%.3f s (%.1f files/s)\n",
                  r.batchFiles, r.parseSeconds, r.checkedBatched.wall, r.copySeconds, batchedFloor, r.files / batchedFloor);
      std::printf("  end to end / floor: %.3f (goal <= 0.33)   end to end / batched floor: %.3f (goal <= 1.30)\n",
                  r.import.wall / floor, r.import.wall / batchedFloor);
      std::printf("  bare floors, literal inserts without parse or check: one commit per document %.3f s, one commit per "
                  "%d %.3f s\n",
                  r.bare.wall, r.batchFiles, r.bareBatched.wall);
      std::printf("  end to end / bare one-commit floor: %.3f (goal <= 0.40)\n", r.import.wall / r.bare.wall);
    }
    const auto perDocument = [&r](const Span& span) { return span.serverCpu * 1000.0 / r.files; };
    if (r.serverCpuKnown && r.floorsMeasured) {
      std::printf("  Firebird server CPU per document: end to end %.3f ms (goal <= 0.100); check/insert %.3f ms, "
                  "batched %.3f ms; bare inserts %.3f ms, batched %.3f ms\n",
                  perDocument(r.import), perDocument(r.checked), perDocument(r.checkedBatched), perDocument(r.bare),
                  perDocument(r.bareBatched));
    } else if (r.serverCpuKnown) {
      std::printf("  Firebird server CPU per document: end to end %.3f ms (goal <= 0.100)\n", perDocument(r.import));
    } else {
      std::printf("  Firebird server CPU: not measured (INTEGRADOR_FB_PID names no readable process)\n");
    }
    std::printf("  the import's own CPU per document (user and system, all threads): %.3f ms\n",
                r.import.ownCpu * 1000.0 / r.files);
    std::printf("  peak resident memory of the import: %.1f MB\n", r.peakKb / 1024.0);
    std::fflush(stdout);
    results.push_back(r);
  }
  if (results.size() >= 2) {
    std::printf("peak resident memory: N=%d %.1f MB, N=%d %.1f MB\n", results.front().files,
                results.front().peakKb / 1024.0, results.back().files, results.back().peakKb / 1024.0);
  }
  return 0;
}
