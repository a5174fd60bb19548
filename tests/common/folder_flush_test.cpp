// A folder the system will not flush (Windows refuses some by handle) is said in the log, once per
// folder, and the write goes on; a real failure is still the caller's error.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/file_flush.h"
#include "platform/file_system.h"
#include "support/test_support.h"

using namespace integrador;

namespace {

// What the stand-in flush answers for each folder, by the end of its name.
int answerByName(const std::string& folder) {
  if (folder.ends_with("refused")) return platform::kFolderFlushRefused;
  if (folder.ends_with("failing")) return EIO;
  return 0;
}

class FolderFlush : public ::testing::Test {
 protected:
  void SetUp() override { setFolderFlushForTesting(answerByName); }
  void TearDown() override { setFolderFlushForTesting(nullptr); }
  testsupport::ServiceDir dir_;
};

TEST_F(FolderFlush, ARefusedFlushIsLoggedOncePerFolderAndTheWorkGoesOn) {
  struct Case {
    std::string folder;
    int result;
  };
  const std::string refused = dir_.path() + "refused";
  const std::string other = dir_.path() + "other-refused";
  const Case cases[] = {{refused, 0}, {refused, 0}, {dir_.path() + "flushed", 0},
                        {dir_.path() + "failing", EIO}, {other, 0}, {refused, 0}};
  for (const Case& c : cases) EXPECT_EQ(syncFolder(c.folder), c.result) << c.folder;

  std::vector<std::string> warnings;
  for (const std::string& message : dir_.logMessages())
    if (message.rfind("Warning: the system refuses to flush the folder ", 0) == 0) warnings.push_back(message);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find(refused + ";"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find(other + ";"), std::string::npos) << warnings[1];
}

}  // namespace
