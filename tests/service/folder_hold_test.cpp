// One process per configuration folder: a second one (service or --once) says which process
// holds the folder and exits with 1 having done nothing; the hold goes with its process, a kill
// included, and a lock file another account made is held all the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "run_binary.h"
#include "support/test_support.h"

namespace {

using testsupport::writeFile;

const char* const kQuietIni = "[Params]\nImportaXMLAtivo=0\n[TIRdfe]\nListaCNPJ=1\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FolderHold, ASecondProcessOnTheFolderIsToldWhoHoldsItAndDoesNothing) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Parametros.ini", kQuietIni);
  auto service = std::make_unique<ForegroundService>(dir.path());
  ASSERT_TRUE(service->started());
  ASSERT_TRUE(service->waitReady(60)) << "the service never became ready";
  const std::string logBefore = dir.logBytes();

  const RunResult once = runBinary({"--dir", dir.path(), "--once"});
  EXPECT_EQ(once.code, 1) << once.err;
  EXPECT_TRUE(has(once.err, "Another process works on the folder " + dir.path() + ": srvIntegradorNDD ")) << once.err;
  EXPECT_TRUE(has(once.err, ", pid " + std::to_string(service->pid()) + ", the service srvIntegradorNDD since "))
      << once.err;
  EXPECT_EQ(dir.logBytes(), logBefore) << "the refused run wrote to the log";

  ForegroundService second(dir.path(), false, {}, "second.sock");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.waitExit(30), 1) << "a second service on the same folder ran";
  EXPECT_FALSE(second.waitReady(1)) << "a second service on the same folder became ready";
  EXPECT_EQ(dir.logBytes(), logBefore) << "the refused service wrote to the log";

  // Killed, the service holds nothing: the next run goes ahead.
  service->signal(SIGKILL);
  EXPECT_EQ(service->waitExit(10), -1);
  service.reset();
  const RunResult after = runBinary({"--dir", dir.path(), "--once"});
  EXPECT_EQ(after.code, 0) << after.err;
}

// The lock file an administrator's run left, which the service's account may only read: held all
// the same (on Linux, root's file in the service user's folder).
TEST(FolderHold, ALockFileOfAnotherAccountIsHeldAllTheSame) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  testsupport::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  writeFile(dir.path() + "Parametros.ini", kQuietIni);
  const RunResult root = runBinary({"--dir", dir.path(), "--once"});
  ASSERT_EQ(root.code, 0) << root.err;
  ASSERT_TRUE(testsupport::exists(dir.path() + "srvIntegradorNDD.lock"));
  ::chmod((dir.path() + "Parametros.ini").c_str(), 0644);
  std::filesystem::permissions(dir.path() + "Log", std::filesystem::perms::all);
  const RunResult other = runBinary({"--dir", dir.path(), "--once"}, {}, "nobody");
  EXPECT_EQ(other.code, 0) << other.err;
  EXPECT_FALSE(has(other.err, "Warning")) << other.err;
}

}  // namespace
