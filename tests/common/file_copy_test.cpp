#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_copy.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

struct timespec mtimeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

void setMtime(const std::string& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

TEST(FileCopy, CopyKeepsTheModificationTimeAndLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  writeFile(dir.path() + "a.xml", "conteudo");
  setMtime(dir.path() + "a.xml", 1715950000, 123456789);
  copyFileKeepingTime(dir.path() + "a.xml", dir.path() + "b.xml");
  EXPECT_EQ(readFile(dir.path() + "b.xml"), "conteudo");
  EXPECT_EQ(mtimeOf(dir.path() + "b.xml").tv_sec, 1715950000);
  EXPECT_EQ(mtimeOf(dir.path() + "b.xml").tv_nsec, 123456789);
  EXPECT_FALSE(exists(dir.path() + ".b.xml.part"));

  try {
    copyFileKeepingTime(dir.path() + "missing.xml", dir.path() + "c.xml");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot copy " + dir.path() + "missing.xml to " + dir.path() +
                                         "c.xml: No such file or directory");
  }
  EXPECT_THROW(copyFileKeepingTime(dir.path() + "a.xml", dir.path() + "no/such/folder.xml"), std::runtime_error);
  EXPECT_FALSE(exists(dir.path() + "c.xml"));
}

TEST(FileCopy, MoveRenamesPlainFilesKeepsExistingTargetsAndCopiesLinks) {
  testsupport::TempDir dir;
  writeFile(dir.path() + "a.xml", "novo");
  setMtime(dir.path() + "a.xml", 1715950000, 0);
  struct stat before {};
  ::stat((dir.path() + "a.xml").c_str(), &before);
  moveFileKeepingExisting(dir.path() + "a.xml", dir.path() + "b.xml");
  struct stat after {};
  ::stat((dir.path() + "b.xml").c_str(), &after);
  EXPECT_FALSE(exists(dir.path() + "a.xml"));
  EXPECT_EQ(after.st_ino, before.st_ino) << "moved, not copied";
  EXPECT_EQ(after.st_mtim.tv_sec, 1715950000);

  writeFile(dir.path() + "c.xml", "outro");
  moveFileKeepingExisting(dir.path() + "c.xml", dir.path() + "b.xml");
  EXPECT_FALSE(exists(dir.path() + "c.xml"));
  EXPECT_EQ(readFile(dir.path() + "b.xml"), "novo") << "an existing target is kept";

  writeFile(dir.path() + "alvo.txt", "conteudo do alvo");
  ::symlink((dir.path() + "alvo.txt").c_str(), (dir.path() + "link.xml").c_str());
  moveFileKeepingExisting(dir.path() + "link.xml", dir.path() + "copia.xml");
  struct stat copy {};
  ::lstat((dir.path() + "copia.xml").c_str(), &copy);
  EXPECT_TRUE(S_ISREG(copy.st_mode));
  EXPECT_EQ(readFile(dir.path() + "copia.xml"), "conteudo do alvo");
  EXPECT_FALSE(exists(dir.path() + "link.xml"));

  EXPECT_THROW(moveFileKeepingExisting(dir.path() + "missing.xml", dir.path() + "x.xml"), std::runtime_error);
}
