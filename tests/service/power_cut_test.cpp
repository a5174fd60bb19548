// The power cut: the integration folder lies on the power-cut file system (tests/support/powercut),
// the executable runs a cycle, and at a random instant or at a chosen operation (the n-th write,
// flush, rename, create, unlink or folder made under the folder) the power goes: the executable
// is killed and every write and folder change that was not flushed is lost. Then the folder is
// mounted again with what was durable, one clean cycle runs, and the power goes once more right
// after it (what a finished cycle did must be on the disk too).
//
// One table of scenarios (the import of a few hundred documents on the Firebird server, each
// download from its stand-in), one checker of the end state. The instants come from a seeded
// generator: INTEGRADOR_POWERCUT_SEED repeats a run, INTEGRADOR_POWERCUT_TRIALS gives more trials
// per scenario (a handful by default).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "concentrator_standin.h"
#include "end_state.h"
#include "run_binary.h"
#include "support/firebird_test_db.h"
#include "support/power_cut_fs.h"
#include "support/test_support.h"
#include "taxreceipt_standin.h"

namespace fs = std::filesystem;
using endstate::checkEndState;
using endstate::checkNoPartialFile;
using testsupport::writeFile;

namespace {

constexpr int kImported = 300;
constexpr int kDownloaded = 60;
const std::string kCnpj = "12345678000190";

std::string name(int i) { return "nfce" + std::to_string(10000 + i) + "_env.xml"; }

// Where the power goes: after a delay, or on reaching the n-th operation of one kind.
struct Cut {
  int delayMs = 0;
  std::string freezeAt;  // "rename:17"; empty: by time
  std::string text() const {
    return freezeAt.empty() ? "after " + std::to_string(delayMs) + " ms" : "at " + freezeAt;
  }
};

// Starts one cycle of the executable, cuts the power as `cut` says (or once the cycle ends, when it
// ends first) and kills the executable with it. How long the whole cycle took, or -1 when the cut
// fell inside it.
long runAndCut(const std::string& dir, testsupport::PowerCutFs& disk, const Cut& cut) {
  const auto start = std::chrono::steady_clock::now();
  disk.mount(cut.freezeAt);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    testsupport::noLeakCheckAtExit();
    const std::string exe = testsupport::binDir() + "/srvIntegradorNDD";
    ::execl(exe.c_str(), exe.c_str(), "--dir", dir.c_str(), "--once", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        (cut.freezeAt.empty() ? std::chrono::milliseconds(cut.delayMs) : std::chrono::minutes(2));
  while (std::chrono::steady_clock::now() < deadline && !disk.frozen()) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      disk.cut();
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Killed with the cut: a call the file system already took ends only when the file system
  // answers or goes, so the process is reaped after the cut.
  ::kill(pid, SIGKILL);
  disk.cut();
  ::waitpid(pid, nullptr, 0);
  return -1;
}

class PowerCut : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    if (!testsupport::PowerCutFs::available()) {
      if (testsupport::serversRequired()) FAIL() << "the power-cut file system needs root, /dev/fuse and powercut-fs";
      GTEST_SKIP() << "no FUSE here";
    }
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    server_ = server;
  }

  testsupport::FirebirdServer server_;
};

TEST_F(PowerCut, CutAtRandomOrAtAnOperationThenOneCleanCycleLosesAndDoublesNothing) {
  std::mt19937 random(endstate::seed("INTEGRADOR_POWERCUT_SEED"));
  const int trials = endstate::trials("INTEGRADOR_POWERCUT_TRIALS", 4);
  std::cout << "power-cut seed " << endstate::seed("INTEGRADOR_POWERCUT_SEED") << ", " << trials
            << " trial(s) per scenario\n";

  // What a scenario checks: right after the cut (the backing folder as the disk holds it), and
  // after the clean cycle and the cut that follows it.
  struct Checks {
    std::function<void(const std::string& disk)> afterCut;
    std::function<void(const std::string& disk)> atEnd;
  };
  struct Scenario {
    const char* name;
    int documents;
    int maxDelayMs;
    // Fills the disk (durable before the first mount) and writes the service's settings; `in` is
    // the integration folder as the service sees it.
    std::function<Checks(const std::string& dir, const std::string& disk, const std::string& in)> prepare;
  };
  std::unique_ptr<standin::ConcentratorStandIn> concentrator;
  std::unique_ptr<standin::TaxReceiptStandIn> taxReceipt;
  std::map<std::string, std::string> contents;  // every document of the scenario in work, by name

  // Every acknowledged or confirmed document is whole under its final name.
  auto checkAcknowledged = [&contents](const std::string& label, const std::string& disk,
                                       const std::set<std::string>& names) {
    for (const std::string& name : names) {
      const std::string path = disk + name;
      ASSERT_TRUE(testsupport::exists(path)) << label << ": " << name << " acknowledged but not on the disk";
      EXPECT_EQ(testsupport::readFile(path), contents[name]) << label << ": " << name << " acknowledged but torn";
    }
  };

  auto prepareImport = [&](const std::string& dir, const std::string& disk, const std::string& in,
                           bool halfArchived) -> Checks {
    endstate::deleteNfceRows(server_, *db_);
    const endstate::Documents documents = endstate::nfceFiles(disk, kImported, 10000);
    contents = documents.contents;
    if (halfArchived) {
      for (const char* place : {"202405/17/", "ExpFiscal/"}) {
        fs::create_directories(disk + place);
        for (int i = 0; i < kImported; i += 2) fs::copy_file(disk + name(i), disk + place + name(i));
      }
      for (int i = 1; i < kImported; i += 50) writeFile(disk + "ExpFiscal/." + name(i) + ".part", "<nfeP");
    }
    writeFile(dir + "Parametros.ini", endstate::importSettings(in, server_, *db_));
    return {[](const std::string&) {},
            [this, documents](const std::string& folder) {
              checkEndState("import", folder, documents.places, documents.contents);
              const endstate::StoredRows stored = endstate::storedNfceRows(server_, *db_);
              EXPECT_EQ(stored.rows, kImported) << "one row per stored document";
              EXPECT_EQ(stored.distinct, kImported);
            }};
  };

  const Scenario scenarios[] = {
      {"import", kImported, 800, [&](const std::string& dir, const std::string& disk, const std::string& in) {
         return prepareImport(dir, disk, in, false);
       }},
      // Half of the documents met a cut before: their copies are in ExpFiscal and their day
      // folder while the originals are still in the folder (the cycle deletes what it keeps
      // elsewhere), and ExpFiscal holds temporaries of copies never finished.
      {"import, half archived before", kImported, 800,
       [&](const std::string& dir, const std::string& disk, const std::string& in) {
         return prepareImport(dir, disk, in, true);
       }},
      {"eForms download", kDownloaded, 150,
       [&](const std::string& dir, const std::string&, const std::string& in) -> Checks {
         concentrator = std::make_unique<standin::ConcentratorStandIn>(false);
         concentrator->start();
         const endstate::Documents documents = endstate::queuedAtConcentrator(*concentrator, kDownloaded);
         contents = documents.contents;
         writeFile(dir + "Parametros.ini",
                   endstate::eFormsSettings(in, concentrator->endpoint(), "DataLimit=25\r\nLotesPorCiclo=10\r\n"));
         return {[&](const std::string& disk) {
                   std::set<std::string> acknowledged;
                   for (const auto& ids : concentrator->acknowledgements())
                     for (const std::string& id : ids)
                       acknowledged.insert("nfce" + std::to_string(2000 + std::stoi(id.substr(3))) + "_env.xml");
                   checkAcknowledged("eForms download", disk, acknowledged);
                 },
                 [&concentrator, documents](const std::string& disk) {
                   checkEndState("eForms download", disk, documents.places, documents.contents);
                   EXPECT_TRUE(concentrator->queue().empty()) << "every document acknowledged once on the disk";
                 }};
       }},
      {"DF-e download", kDownloaded, 150,
       [&](const std::string& dir, const std::string&, const std::string& in) -> Checks {
         taxReceipt = std::make_unique<standin::TaxReceiptStandIn>(false);
         taxReceipt->start();
         const endstate::Documents documents = endstate::pendingAtTaxReceipt(*taxReceipt, kCnpj, kDownloaded);
         contents = documents.contents;
         writeFile(dir + "Parametros.ini", endstate::dfeSettings(in, kCnpj, taxReceipt->baseAddress()));
         return {[&](const std::string& disk) {
                   std::set<std::string> confirmed;
                   for (const auto& indexes : taxReceipt->confirmations())
                     for (const std::string& index : indexes) confirmed.insert(index + "_env.xml");
                   checkAcknowledged("DF-e download", disk, confirmed);
                 },
                 [&taxReceipt, documents](const std::string& disk) {
                   checkEndState("DF-e download", disk, documents.places, documents.contents);
                   EXPECT_TRUE(taxReceipt->pending().empty()) << "every document confirmed once on the disk";
                 }};
       }},
  };

  // The operations a cut may be chosen at, with how many of each a cycle makes at most (about).
  struct Operation {
    const char* kind;
    int perDocument;  // the n-th is drawn from 1 .. perDocument × documents (+ a few)
  };
  static const Operation kOperations[] = {{"write", 1}, {"fsync", 2}, {"rename", 2},
                                          {"create", 1}, {"unlink", 1}, {"mkdir", 0}};

  for (const auto& scenario : scenarios) {
    int inside = 0;
    std::string uncut;  // what a whole cycle did, from a trial cut after it
    for (int trial = 0; trial < trials; ++trial) {
      testsupport::TempDir dir;
      const std::string disk = dir.path() + "disk/", in = dir.path() + "in/";
      fs::create_directories(disk);
      fs::create_directories(in);
      const Checks checks = scenario.prepare(dir.path(), disk, in);
      Cut cut;
      if (trial % 2 == 1) {
        const Operation& op = kOperations[std::uniform_int_distribution<int>(0, std::size(kOperations) - 1)(random)];
        const int most = op.perDocument * scenario.documents + 4;
        cut.freezeAt = std::string(op.kind) + ":" + std::to_string(std::uniform_int_distribution<int>(1, most)(random));
      } else {
        cut.delayMs = std::uniform_int_distribution<int>(0, scenario.maxDelayMs)(random);
      }
      SCOPED_TRACE(std::string(scenario.name) + ", trial " + std::to_string(trial) + ", power cut " + cut.text());
      testsupport::PowerCutFs power(disk, in);
      if (const long ms = runAndCut(dir.path(), power, cut); ms < 0) {
        ++inside;
      } else {
        uncut = std::to_string(ms) + " ms, " + power.operations();
      }
      checkNoPartialFile(scenario.name, disk, contents);
      checks.afterCut(disk);

      power.mount();
      const RunResult clean = runBinary({"--dir", dir.path(), "--once"});
      EXPECT_EQ(clean.code, 0) << clean.err;
      power.cut();
      checks.atEnd(disk);
      if (::testing::Test::HasFailure()) return;  // one scenario's failure is enough to read
    }
    std::cout << scenario.name << ": " << inside << " of " << trials << " cut(s) inside the cycle"
              << (uncut.empty() ? "" : "; a whole cycle: " + uncut) << "\n";
  }
}

}  // namespace
