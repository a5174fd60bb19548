#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

  // The copy keeps the original's permission bits, whatever the umask: a file readable by its
  // owner only stays so.
  ::chmod((dir.path() + "a.xml").c_str(), 0600);
  const mode_t umaskBefore = ::umask(0);
  copyFileKeepingTime(dir.path() + "a.xml", dir.path() + "privada.xml");
  ::umask(umaskBefore);
  struct stat st {};
  ::stat((dir.path() + "privada.xml").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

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

// Whatever a run cut short or a hostile hand left at the temporary's name, a copy (alone or in a
// batch) writes a fresh temporary: the copy is whole and nothing the link points to is written.
TEST(FileCopy, WhateverIsAtTheTemporaryNameTheCopyIsFreshAndWhole) {
  struct Case {
    const char* name;
    bool batch;
  };
  for (const Case& c : {Case{"regular", false}, Case{"link", false}, Case{"regular", true}, Case{"link", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.batch ? " (batch)" : ""));
    testsupport::TempDir dir;
    const std::string dst = dir.path() + "dst/";
    ::mkdir(dst.c_str(), 0755);
    writeFile(dir.path() + "a.xml", "<novo/>");
    writeFile(dir.path() + "outside.xml", "intocado");
    if (std::string(c.name) == "regular") {
      writeFile(dst + ".a.xml.part", "<restos de uma copia interrompida, mais longos que o novo");
    } else {
      ASSERT_EQ(::symlink((dir.path() + "outside.xml").c_str(), (dst + ".a.xml.part").c_str()), 0);
    }
    if (c.batch) {
      CopyBatch copies;
      const size_t a = copies.stage(dir.path() + "a.xml", dst + "a.xml");
      copies.publish();
      EXPECT_EQ(copies.failure(a), "");
    } else {
      copyFileKeepingTime(dir.path() + "a.xml", dst + "a.xml");
    }
    EXPECT_EQ(readFile(dst + "a.xml"), "<novo/>");
    EXPECT_EQ(readFile(dir.path() + "outside.xml"), "intocado");
    EXPECT_FALSE(exists(dst + ".a.xml.part"));
  }
}

TEST(FileCopy, MoveRenamesPlainFilesKeepsExistingTargetsAndRefusesLinks) {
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

  // A link is never moved nor read through: it stays, and nothing of its target is copied.
  writeFile(dir.path() + "alvo.txt", "conteudo do alvo");
  ASSERT_EQ(::symlink((dir.path() + "alvo.txt").c_str(), (dir.path() + "link.xml").c_str()), 0);
  EXPECT_THROW(moveFileKeepingExisting(dir.path() + "link.xml", dir.path() + "copia.xml"), std::runtime_error);
  EXPECT_THROW(copyFileKeepingTime(dir.path() + "link.xml", dir.path() + "copia.xml"), std::runtime_error);
  EXPECT_FALSE(exists(dir.path() + "copia.xml"));
  struct stat link {};
  EXPECT_EQ(::lstat((dir.path() + "link.xml").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));

  // A link planted at the target's name is replaced, its target left alone.
  writeFile(dir.path() + "d.xml", "documento");
  ASSERT_EQ(::symlink((dir.path() + "alvo.txt").c_str(), (dir.path() + "plantado.xml").c_str()), 0);
  moveFileKeepingExisting(dir.path() + "d.xml", dir.path() + "plantado.xml");
  EXPECT_EQ(readFile(dir.path() + "alvo.txt"), "conteudo do alvo");
  struct stat planted {};
  ::lstat((dir.path() + "plantado.xml").c_str(), &planted);
  EXPECT_TRUE(S_ISREG(planted.st_mode));
  EXPECT_EQ(readFile(dir.path() + "plantado.xml"), "documento");

  EXPECT_THROW(moveFileKeepingExisting(dir.path() + "missing.xml", dir.path() + "x.xml"), std::runtime_error);
}

// A batch of copies: none has its name before publish (a crash in between leaves only hidden
// temporaries), a copy already in place is kept, an empty file or a link at the target is no copy
// and is replaced, and temporaries that were never published go with the batch.
TEST(FileCopy, BatchNamesItsCopiesOnlyOnPublishAndKeepsThoseInPlace) {
  testsupport::TempDir dir;
  const std::string src = dir.path() + "src/";
  const std::string dst = dir.path() + "dst/";
  ::mkdir(src.c_str(), 0755);
  ::mkdir(dst.c_str(), 0755);
  for (const char* name : {"a.xml", "b.xml", "c.xml", "d.xml"}) writeFile(src + name, std::string("novo ") + name);
  setMtime(src + "a.xml", 1715950000, 0);
  writeFile(dst + "b.xml", "anterior");           // a copy in place: kept
  writeFile(dst + "c.xml", "");                   // what a power cut leaves: replaced
  writeFile(dir.path() + "secret", "segredo");
  ASSERT_EQ(::symlink((dir.path() + "secret").c_str(), (dst + "d.xml").c_str()), 0);  // replaced, not written through
  {
    CopyBatch copies;
    std::vector<size_t> staged;
    for (const char* name : {"a.xml", "b.xml", "c.xml", "d.xml"}) staged.push_back(copies.stage(src + name, dst + name));
    EXPECT_FALSE(exists(dst + "a.xml")) << "named before publish";
    EXPECT_TRUE(exists(dst + ".a.xml.part"));
    copies.publish();
    for (size_t i : staged) EXPECT_EQ(copies.failure(i), "");
  }
  EXPECT_EQ(readFile(dst + "a.xml"), "novo a.xml");
  EXPECT_EQ(mtimeOf(dst + "a.xml").tv_sec, 1715950000);
  EXPECT_EQ(readFile(dst + "b.xml"), "anterior");
  EXPECT_EQ(readFile(dst + "c.xml"), "novo c.xml");
  EXPECT_EQ(readFile(dst + "d.xml"), "novo d.xml");
  EXPECT_EQ(readFile(dir.path() + "secret"), "segredo");
  EXPECT_FALSE(exists(dst + ".a.xml.part"));

  {
    CopyBatch abandoned;
    writeFile(src + "e.xml", "e");
    abandoned.stage(src + "e.xml", dst + "e.xml");
    EXPECT_THROW(abandoned.stage(src + "missing.xml", dst + "missing.xml"), std::runtime_error);
  }
  EXPECT_FALSE(exists(dst + "e.xml"));
  EXPECT_FALSE(exists(dst + ".e.xml.part")) << "an unpublished temporary is removed";
}

// A copy that cannot be flushed (here its temporary was replaced by a link meanwhile) gets no
// name and says why; the other copies of the batch are published.
TEST(FileCopy, BatchCopyThatCannotBeFlushedStaysUnnamedAndTheOthersGoOn) {
  testsupport::TempDir dir;
  const std::string dst = dir.path() + "dst/";
  ::mkdir(dst.c_str(), 0755);
  for (const char* name : {"a.xml", "b.xml", "c.xml"}) writeFile(dir.path() + name, name);
  CopyBatch copies;
  const size_t a = copies.stage(dir.path() + "a.xml", dst + "a.xml");
  const size_t b = copies.stage(dir.path() + "b.xml", dst + "b.xml");
  const size_t c = copies.stage(dir.path() + "c.xml", dst + "c.xml");
  ASSERT_EQ(::unlink((dst + ".b.xml.part").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "b.xml").c_str(), (dst + ".b.xml.part").c_str()), 0);
  copies.publish();
  EXPECT_EQ(copies.failure(a), "");
  EXPECT_EQ(copies.failure(c), "");
  EXPECT_NE(copies.failure(b).find("cannot copy " + dir.path() + "b.xml to " + dst + "b.xml: "), std::string::npos)
      << copies.failure(b);
  EXPECT_EQ(readFile(dst + "a.xml"), "a.xml");
  EXPECT_EQ(readFile(dst + "c.xml"), "c.xml");
  EXPECT_FALSE(exists(dst + "b.xml"));
  EXPECT_FALSE(exists(dst + ".b.xml.part"));
}
