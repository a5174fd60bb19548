// The executable killed with SIGKILL at random instants, then one clean cycle: nothing is lost,
// nothing is doubled, nothing is left half-written.
//
// One table of scenarios (the import of a few dozen documents on the Firebird server, each download
// from its stand-in), one checker of the end state. Every other trial kills at a chosen system call
// under strace instead of after a delay. The instants come from a seeded generator:
// INTEGRADOR_CRASH_SEED repeats a run, INTEGRADOR_CRASH_TRIALS gives more trials per scenario (the
// longer campaign; a handful by default).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "common/base64.h"
#include "common/text_file.h"
#include "concentrator_standin.h"
#include "end_state.h"
#include "run_binary.h"
#include "support/firebird_test_db.h"
#include "support/test_support.h"
#include "taxreceipt_standin.h"

namespace fs = std::filesystem;
using endstate::checkEndState;
using endstate::checkNoPartialFile;
using testsupport::writeFile;

namespace {

constexpr int kDocuments = 36;
const std::string kCnpj = "12345678000190";

int trials() { return endstate::trials("INTEGRADOR_CRASH_TRIALS", 3); }
unsigned seed() { return endstate::seed("INTEGRADOR_CRASH_SEED"); }

// How a trial kills the executable: after a delay, or (under strace) on entering the n-th call
// of one system call, before that call runs — the instants a timer rarely hits, such as between
// creating a file and writing it.
struct Kill {
  int delayMs = 0;
  std::string syscall;  // empty: by time
  int nth = 0;
  std::string text() const {
    return syscall.empty() ? "after " + std::to_string(delayMs) + " ms"
                           : "at " + syscall + " call " + std::to_string(nth);
  }
};

bool haveStrace() { return ::access("/usr/bin/strace", X_OK) == 0; }

// Runs one cycle of the executable and kills it with SIGKILL as `kill` says (or lets it end first).
void runAndKill(const std::string& folder, const Kill& kill) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    testsupport::noLeakCheckAtExit();
    const std::string exe = testsupport::binDir() + "/srvIntegradorNDD";
    if (kill.syscall.empty()) {
      ::execl(exe.c_str(), exe.c_str(), "--dir", folder.c_str(), "--once", static_cast<char*>(nullptr));
    } else {
      const std::string trace = "trace=" + kill.syscall;
      const std::string inject = "inject=" + kill.syscall + ":signal=KILL:when=" + std::to_string(kill.nth);
      ::execl("/usr/bin/strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", inject.c_str(),
              exe.c_str(), "--dir", folder.c_str(), "--once", static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  if (kill.syscall.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kill.delayMs));
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

class Crash : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    server_ = server;
  }

  testsupport::FirebirdServer server_;
};

TEST_F(Crash, KilledAtRandomThenOneCleanCycleLosesAndDoublesNothing) {
  std::mt19937 random(seed());
  std::cout << "crash seed " << seed() << ", " << trials() << " trial(s) per scenario\n";

  struct Scenario {
    const char* name;
    int maxDelayMs;
    // Prepares the service folder and its peers; returns the checker of the end state.
    std::function<std::function<void()>(const std::string& dir, const std::string& in)> prepare;
  };
  std::unique_ptr<standin::ConcentratorStandIn> concentrator;
  std::unique_ptr<standin::TaxReceiptStandIn> taxReceipt;
  std::map<std::string, std::string> contents;  // every document of the scenario in work, by name

  const Scenario scenarios[] = {
      {"import", 600,
       [&](const std::string& dir, const std::string& in) -> std::function<void()> {
         endstate::deleteNfceRows(server_, *db_);
         const endstate::Documents documents = endstate::nfceFiles(in, kDocuments, 1000);
         contents = documents.contents;
         writeFile(dir + "Parametros.ini", endstate::importSettings(in, server_, *db_));
         return [this, in, documents] {
           checkEndState("import", in, documents.places, documents.contents);
           const endstate::StoredRows stored = endstate::storedNfceRows(server_, *db_);
           EXPECT_EQ(stored.rows, kDocuments) << "one row per stored document";
           EXPECT_EQ(stored.distinct, kDocuments);
         };
       }},
      {"eForms download", 400,
       [&](const std::string& dir, const std::string& in) -> std::function<void()> {
         concentrator = std::make_unique<standin::ConcentratorStandIn>(false);
         concentrator->start();
         const endstate::Documents documents = endstate::queuedAtConcentrator(*concentrator, kDocuments);
         contents = documents.contents;
         writeFile(dir + "Parametros.ini", endstate::eFormsSettings(in, concentrator->endpoint(), "DataLimit=100\r\n"));
         return [&concentrator, in, documents] {
           checkEndState("eForms download", in, documents.places, documents.contents);
           EXPECT_TRUE(concentrator->queue().empty()) << "every document acknowledged once complete on disk";
         };
       }},
      {"DF-e download", 400,
       [&](const std::string& dir, const std::string& in) -> std::function<void()> {
         taxReceipt = std::make_unique<standin::TaxReceiptStandIn>(false);
         taxReceipt->start();
         const endstate::Documents documents = endstate::pendingAtTaxReceipt(*taxReceipt, kCnpj, kDocuments);
         contents = documents.contents;
         writeFile(dir + "Parametros.ini", endstate::dfeSettings(in, kCnpj, taxReceipt->baseAddress()));
         return [&taxReceipt, in, documents] {
           checkEndState("DF-e download", in, documents.places, documents.contents);
           EXPECT_TRUE(taxReceipt->pending().empty()) << "every document confirmed once complete on disk";
         };
       }},
  };

  for (const auto& scenario : scenarios) {
    for (int trial = 0; trial < trials(); ++trial) {
      testsupport::TempDir dir;
      const std::string in = dir.path() + "in/";
      fs::create_directories(in);
      const auto check = scenario.prepare(dir.path(), in);
      Kill kill;
      if (trial % 2 == 1 && haveStrace()) {
        // The calls that write and publish files; a cycle makes a few of each per document.
        static const char* const kCalls[] = {"write", "fsync", "rename"};
        kill.syscall = kCalls[std::uniform_int_distribution<int>(0, 2)(random)];
        kill.nth = std::uniform_int_distribution<int>(1, kDocuments + 16)(random);
      } else {
        kill.delayMs = std::uniform_int_distribution<int>(0, scenario.maxDelayMs)(random);
      }
      SCOPED_TRACE(std::string(scenario.name) + ", trial " + std::to_string(trial) + ", killed " + kill.text());
      runAndKill(dir.path(), kill);
      checkNoPartialFile(scenario.name, in, contents);
      const RunResult clean = runBinary({"--dir", dir.path(), "--once"});
      EXPECT_EQ(clean.code, 0) << clean.err;
      check();
      if (::testing::Test::HasFailure()) return;  // one scenario's failure is enough to read
    }
  }
}

}  // namespace
