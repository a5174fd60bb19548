// The watchdog: WatchdogSec from the configured time-outs, the heartbeat only while the work moves
// on, and a service whose work froze going quiet so that systemd restarts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "common/progress.h"
#include "run_binary.h"
#include "service/watchdog.h"
#include "support/firebird_test_db.h"
#include "support/power_cut_fs.h"
#include "support/test_support.h"

using namespace integrador;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::writeFile;

// Twice the longest wait the settings allow plus 30 s; waits below 1 take their defaults.
TEST(Watchdog, PeriodCoversTheLongestWaitTheSettingsAllow) {
  struct Case {
    const char* name;
    void (*set)(RParametroSistema&);
    int expected;
  };
  const Case cases[] = {
      {"defaults: a web service's exchange of 300 s", [](RParametroSistema&) {}, 660},
      {"a statement of 900 s", [](RParametroSistema& p) { p.OracleTimeoutComando = 900; }, 1860},
      {"short time-outs: the 30-s pause after a failed logon",
       [](RParametroSistema& p) {
         p.FirebirdTimeoutComando = p.OracleTimeoutComando = 5;
         p.NDDTimeoutConexao = p.NDDTimeout = p.DfeTimeoutConexao = p.DfeTimeout = 10;
       },
       120},
      {"a time-out below 1 is its default",
       [](RParametroSistema& p) {
         p.FirebirdTimeoutComando = 0;
         p.NDDTimeout = p.DfeTimeout = 10;
       },
       300},
  };
  for (const Case& c : cases) {
    RParametroSistema p;
    c.set(p);
    EXPECT_EQ(watchdogSeconds(p), c.expected) << c.name;
  }
}

TEST(Watchdog, HeartbeatOnlyWhileProgressIsYoungerThanHalfThePeriod) {
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::microseconds period = seconds(600);
  EXPECT_TRUE(heartbeatDue(now, now, period));
  EXPECT_TRUE(heartbeatDue(now, now - seconds(299), period));
  EXPECT_FALSE(heartbeatDue(now, now - seconds(300), period));
  EXPECT_FALSE(heartbeatDue(now, now - seconds(3600), period));
}

// Where the manager has no watchdog (Windows), the service ends itself once its work has not moved
// for the whole period: never while the heartbeat still beats, and only after the silence a
// manager's watchdog would punish (the beats stop at half the period).
TEST(Watchdog, StalledOnlyOnceTheWholePeriodPassedWithoutProgress) {
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::microseconds period = seconds(120);
  struct Case {
    seconds sinceProgress;
    bool beats;
    bool stalled;
  };
  const Case cases[] = {
      {seconds(0), true, false},   {seconds(59), true, false},  {seconds(60), false, false},
      {seconds(119), false, false}, {seconds(120), false, true}, {seconds(3600), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heartbeatDue(now, now - c.sinceProgress, period), c.beats) << c.sinceProgress.count() << " s";
    EXPECT_EQ(stalled(now, now - c.sinceProgress, period), c.stalled) << c.sinceProgress.count() << " s";
  }
}

namespace {

// A service folder with an embedded database whose import folder `in` is to be the power-cut file
// system over `disk`, where `documents` (name, text) are put first.
struct ImportOverPowerCut {
  testsupport::ServiceDir dir;
  std::string disk = dir.path() + "disk/";
  std::string in = dir.path() + "in/";

  explicit ImportOverPowerCut(const std::vector<std::pair<std::string, std::string>>& documents) {
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(in);
    for (const auto& [name, text] : documents) writeFile(disk + name, text);
    testsupport::createEmbeddedDatabase(dir.path() + "dbsrv.gdb");
    writeFile(dir.path() + "Parametros.ini", "[Params]\r\nImportaXMLAtivo=1\r\nPathRetornoERP=" + in +
                                                 "\r\nBD=FIREBIRD\r\n[Firebird]\r\nBanco=" + dir.path() +
                                                 "dbsrv.gdb\r\nEmbarcado=1\r\n[TIRdfe]\r\nListaCNPJ=1\r\n");
  }
};

std::string sampleDocument() {
  return testsupport::readFile(testsupport::sourceDir() + "/examples/integration/nfce400-autorizada_env.xml");
}

}  // namespace

// The service with a 4-s watchdog: it beats while its first cycle imports, and once the import
// folder freezes under it (the power-cut file system stops at the first folder it makes) the
// beats stop within the stall limit (2 s) and one beat's period (1 s).
TEST(Watchdog, AServiceWhoseWorkFreezesStopsBeating) {
  if (!testsupport::PowerCutFs::available()) {
    if (testsupport::serversRequired()) FAIL() << "the power-cut file system needs root, /dev/fuse and powercut-fs";
    GTEST_SKIP() << "no FUSE here";
  }
  ImportOverPowerCut folder({{"nota_env.xml", sampleDocument()}});
  // Declared first, gone last: a service stuck in the file system ends only once it is cut.
  std::unique_ptr<ForegroundService> running;
  testsupport::PowerCutFs power(folder.disk, folder.in);
  power.mount("mkdir:1");
  running = std::make_unique<ForegroundService>(folder.dir.path(), false,
                                                std::vector<std::string>{"WATCHDOG_USEC=4000000"});
  ForegroundService& service = *running;
  ASSERT_TRUE(service.started());
  // Beats during the start delay (the service thread waits, and waiting is progress).
  const auto beforeCycle = service.collect(2500);
  int beats = 0;
  for (const auto& [when, text] : beforeCycle) beats += text == "WATCHDOG=1";
  EXPECT_GE(beats, 2) << "no heartbeat while the service waits to start";
  // The first cycle reaches the archive and freezes there.
  const auto until = std::chrono::steady_clock::now() + seconds(30);
  while (!power.frozen() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(20));
  ASSERT_TRUE(power.frozen()) << "the cycle never reached the archive";
  const auto frozenAt = std::chrono::steady_clock::now();
  for (const auto& [when, text] : service.collect(6000)) {
    if (text == "WATCHDOG=1") {
      EXPECT_LT(when - frozenAt, milliseconds(3500)) << "a heartbeat while the service thread is stuck";
    }
  }
  service.signal(SIGKILL);
  power.cut();
}

// On a slow volume (every flush takes 250 ms: 40 documents' export copies take 10 s to flush)
// the archive of a batch marks progress as each copy is flushed and named and each folder
// flushed: the service with a 4-s watchdog beats throughout and archives every document, where
// systemd would otherwise kill it and its next start redo the same work.
TEST(Watchdog, AServiceOnASlowVolumeBeatsThroughItsArchive) {
  if (!testsupport::PowerCutFs::available()) {
    if (testsupport::serversRequired()) FAIL() << "the power-cut file system needs root, /dev/fuse and powercut-fs";
    GTEST_SKIP() << "no FUSE here";
  }
  const std::string sample = sampleDocument();
  constexpr int kDocuments = 40;
  std::vector<std::pair<std::string, std::string>> documents;
  for (int i = 0; i < kDocuments; ++i) {
    std::string text = sample;
    const std::string number = std::to_string(2000 + i);
    text.replace(text.find("<nNF>1234</nNF>"), 15, "<nNF>" + number + "</nNF>");
    documents.emplace_back("nota" + number + "_env.xml", text);
  }
  ImportOverPowerCut folder(documents);
  const std::string& in = folder.in;
  std::unique_ptr<ForegroundService> running;
  testsupport::PowerCutFs power(folder.disk, in);
  power.mount("", "fsync:250");
  running = std::make_unique<ForegroundService>(folder.dir.path(), false,
                                                std::vector<std::string>{"WATCHDOG_USEC=4000000"});
  ASSERT_TRUE(running->started());
  auto archived = [&] {
    std::error_code ec;
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(in + "ExpFiscal", ec))
      copies += entry.path().filename().string().rfind("nota", 0) == 0;
    return copies;
  };
  // The copies are counted on a thread of their own: a listing of the mount waits while the file
  // system serves the slow flushes, and a beat is timed when it arrives, which it would not be
  // while this thread waited for a listing (beats queued meanwhile would all seem late).
  std::atomic<bool> counted{false};
  std::thread counter([&] {
    const auto until = std::chrono::steady_clock::now() + seconds(120);
    while (archived() < kDocuments && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(milliseconds(200));
    counted = true;
  });
  std::vector<std::chrono::steady_clock::time_point> beats;
  while (!counted) {
    for (const auto& [when, text] : running->collect(200))
      if (text == "WATCHDOG=1") beats.push_back(when);
  }
  counter.join();
  for (const auto& [when, text] : running->collect(1500))
    if (text == "WATCHDOG=1") beats.push_back(when);
  EXPECT_EQ(archived(), kDocuments);
  ASSERT_FALSE(beats.empty());
  // Stall limit 2 s, a beat every second: a longer silence is a stalled service to systemd.
  for (size_t i = 1; i < beats.size(); ++i)
    EXPECT_LT(beats[i] - beats[i - 1], milliseconds(3500)) << "no heartbeat for that long after beat " << i;
  running->signal(SIGTERM);
  EXPECT_EQ(running->waitExit(60), 0);
}
