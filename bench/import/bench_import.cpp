// Import benchmark: N generated NFC-e files imported by one doImportERP into the real Firebird
// server, against the floor measured on the same files (libxml2 parse alone; the existence
// check, insert and commit through the same connection without XML; copy and delete of the
// files). Each N runs in its own child process so that its peak resident memory is its own.
//
//   source .test-servers/env && build/bin/bench_import [N ...]     (default: 1000 20000)
#include <libxml/parser.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/app_path.h"
#include "nfce_document.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Result {
  int files = 0;
  double importSeconds = 0, parseSeconds = 0, dbSeconds = 0, copySeconds = 0;
  long peakKb = 0;
  int rows = 0;
  int left = 0;
};

std::string env(const char* name, const std::string& fallback = "") {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

// Resets the kernel's peak-RSS mark of this process (Linux 4.0 and later).
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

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

Result runOnce(int n, const std::string& work) {
  Result result;
  result.files = n;
  const std::string host = env("INTEGRADOR_FB_HOST", "127.0.0.1");
  const std::string port = env("INTEGRADOR_FB_PORT", "3050");
  const std::string user = env("INTEGRADOR_FB_USER", "SYSDBA");
  const std::string password = env("INTEGRADOR_FB_PASSWORD");
  const std::string dbdir = env("INTEGRADOR_FB_DBDIR");
  if (dbdir.empty()) die("INTEGRADOR_FB_DBDIR is not set: source .test-servers/env first");

  const std::string database = dbdir + "/bench-import-" + std::to_string(::getpid()) + ".gdb";
  const std::string create = "ISC_USER=" + shellQuote(user) + " ISC_PASSWORD=" + shellQuote(password) + " bash " +
                             shellQuote(std::string(INTEGRADOR_SOURCE_DIR) + "/schema/create-firebird-database.sh") +
                             " " + shellQuote(host + "/" + port + ":" + database);
  if (std::system(create.c_str()) != 0) die("cannot create the database " + database);
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } cleanup{database};

  const std::string app = work + "/app/";
  const std::string in = work + "/in/";
  const std::string copySource = work + "/copy-src/";
  const std::string copyTarget = work + "/copy-dst/";
  for (const auto& d : {app + "Log", in, copySource, copyTarget + "202405/17", copyTarget + "ExpFiscal"})
    fs::create_directories(d);
  integrador::setAppPath(app);

  // The documents, written once; nothing of them stays in memory.
  std::vector<std::string> names;
  std::vector<integrador::RNFCe> rows;
  names.reserve(static_cast<size_t>(n));
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    bench::GeneratedNFCe doc = bench::makeNFCe(i);
    std::ofstream(in + doc.fileName, std::ios::binary) << doc.xml;
    names.push_back(doc.fileName);
    rows.push_back(std::move(doc.row));
  }

  auto dm = std::make_unique<integrador::TDM_INTEGRADOR>();
  auto& p = dm->FParametroSistema;
  p.ImportaXMLAtivo = 1;
  p.QtdeDias = 30;
  p.QtdeDiasErro = 3;
  p.BD = "FIREBIRD";
  p.IPServidorTirvel = host;
  p.FirebirdPorta = std::atoi(port.c_str());
  p.FirebirdBanco = database;
  p.FirebirdUsuario = user;
  p.FirebirdSenha = password;
  p.OraclePrefixo = 0;
  dm->FDirList = {in};
  dm->FContinue = true;

  // Floor 1: libxml2 parse alone (default options, file read included).
  auto t = Clock::now();
  for (const auto& name : names) {
    xmlDocPtr doc = xmlReadFile((in + name).c_str(), nullptr, 0);
    if (doc == nullptr) die("parse failed: " + name);
    xmlFreeDoc(doc);
  }
  result.parseSeconds = seconds(t);

  // Floor 2: the same existence check, insert and commit through the same connection.
  if (!dm->connectDatabase()) die("cannot connect to " + database + " (see " + app + "Log)");
  t = Clock::now();
  for (const auto& row : rows)
    if (!dm->existsEventoNFCe(row)) dm->insertEventoNFCe(row);
  result.dbSeconds = seconds(t);
  std::vector<integrador::RNFCe>().swap(rows);
  if (countRows(*dm) != n) die("floor: rows missing");
  dm->executeSQL("delete from TOFF_EVENTO_NFCE");

  // Floor 3: copy into a day folder and the export folder, then delete, on duplicates.
  for (const auto& name : names) fs::copy_file(in + name, copySource + name);
  t = Clock::now();
  for (const auto& name : names) {
    fs::copy_file(copySource + name, copyTarget + "202405/17/" + name);
    fs::copy_file(copySource + name, copyTarget + "ExpFiscal/" + name);
    fs::remove(copySource + name);
  }
  result.copySeconds = seconds(t);
  std::vector<std::string>().swap(names);

  // End to end: one import step over the folder.
  resetPeakRss();
  t = Clock::now();
  dm->doImportERP();
  result.importSeconds = seconds(t);
  result.peakKb = statusKb("VmHWM:");

  result.rows = countRows(*dm);
  for (const auto& e : fs::directory_iterator(in))
    if (e.is_regular_file()) ++result.left;
  dm.reset();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const int n = std::atoi(argv[i]);
    if (n <= 0) {
      std::fprintf(stderr, "usage: %s [N ...]   (default: 1000 20000)\n", argv[0]);
      return 2;
    }
    sizes.push_back(n);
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
      const Result r = runOnce(n, work.string());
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

    const double floor = r.parseSeconds + r.dbSeconds + r.copySeconds;
    std::printf("N=%d: end to end %.3f s = %.1f files/s (%d rows stored, %d files left in the folder)\n", r.files,
                r.importSeconds, r.files / r.importSeconds, r.rows, r.left);
    std::printf("  floor: parse %.3f s + check/insert/commit %.3f s + copy/delete %.3f s = %.3f s (%.1f files/s)\n",
                r.parseSeconds, r.dbSeconds, r.copySeconds, floor, r.files / floor);
    std::printf("  ratio end to end / floor: %.3f (goal <= 1.20)   peak resident memory of the import: %.1f MB\n",
                r.importSeconds / floor, r.peakKb / 1024.0);
    std::fflush(stdout);
    results.push_back(r);
  }
  if (results.size() >= 2) {
    std::printf("peak resident memory: N=%d %.1f MB, N=%d %.1f MB\n", results.front().files,
                results.front().peakKb / 1024.0, results.back().files, results.back().peakKb / 1024.0);
  }
  return 0;
}
