// Each way this service makes data durable, tried through a power cut: the writer runs on the
// power-cut file system (tests/support/powercut), the power goes right after it returns, and what
// it promised must be on the disk. A write that was never flushed is lost there (the first case):
// the file system is strict enough to show a missing flush.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/file_copy.h"
#include "common/file_flush.h"
#include "common/file_writer.h"
#include "support/firebird_test_db.h"
#include "support/power_cut_fs.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

time_t mtimeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

void setMtime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

TEST(Durability, WhatEachWriterPromisesSurvivesAPowerCutRightAfterIt) {
  if (!testsupport::PowerCutFs::available()) {
    if (testsupport::serversRequired()) FAIL() << "the power-cut file system needs root, /dev/fuse and powercut-fs";
    GTEST_SKIP() << "no FUSE here";
  }
  struct Case {
    const char* name;
    std::function<void(const std::string& disk)> before;  // on the disk, durable from the start
    std::function<void(const std::string& in)> write;     // through the mount
    std::function<void(const std::string& disk)> check;   // on the disk after the cut
  };
  const std::string document(70000, 'x');  // more than one write of the file system
  auto none = [](const std::string&) {};
  const Case cases[] = {
      {"a plain write, never flushed, is lost", none,
       [&](const std::string& in) { writeFileBytes(in + "a.xml", document); },
       [](const std::string& disk) {
         EXPECT_TRUE(!exists(disk + "a.xml") || readFile(disk + "a.xml").empty());
       }},
      {"a durable atomic write (a download)", none,
       [&](const std::string& in) { writeFileBytes(in + "a.xml", document, {.durable = true, .atomic = true}); },
       [&](const std::string& disk) {
         EXPECT_EQ(readFile(disk + "a.xml"), document);
         EXPECT_FALSE(exists(disk + ".a.xml.part"));
       }},
      {"a durable write in place", none,
       [&](const std::string& in) { writeFileBytes(in + "a.xml", document, {.durable = true}); },
       [&](const std::string& disk) { EXPECT_EQ(readFile(disk + "a.xml"), document); }},
      {"a copy with its time",
       [&](const std::string& disk) {
         writeFile(disk + "a.xml", document);
         setMtime(disk + "a.xml", 1715950000);
       },
       [](const std::string& in) { copyFileKeepingTime(in + "a.xml", in + "b.xml"); },
       [&](const std::string& disk) {
         EXPECT_EQ(readFile(disk + "b.xml"), document);
         EXPECT_EQ(mtimeOf(disk + "b.xml"), 1715950000);
       }},
      {"a batch of copies into a new folder",
       [&](const std::string& disk) {
         for (int i = 0; i < 40; ++i) {
           writeFile(disk + std::to_string(i) + ".xml", document + std::to_string(i));
           setMtime(disk + std::to_string(i) + ".xml", 1715950000 + i);
         }
       },
       [](const std::string& in) {
         ASSERT_TRUE(createFolderDurably(in + "ExpFiscal/"));
         CopyBatch copies;
         for (int i = 0; i < 40; ++i) copies.stage(in + std::to_string(i) + ".xml", in + "ExpFiscal/" + std::to_string(i) + ".xml");
         copies.publish();
       },
       [&](const std::string& disk) {
         for (int i = 0; i < 40; ++i) {
           EXPECT_EQ(readFile(disk + "ExpFiscal/" + std::to_string(i) + ".xml"), document + std::to_string(i)) << i;
           EXPECT_EQ(mtimeOf(disk + "ExpFiscal/" + std::to_string(i) + ".xml"), 1715950000 + i) << i;
         }
       }},
      {"a move into new nested folders",
       [&](const std::string& disk) { writeFile(disk + "a.xml", document); },
       [](const std::string& in) {
         ASSERT_TRUE(createFolderDurably(in + "202405"));
         ASSERT_TRUE(createFolderDurably(in + "202405/17/"));
         moveFileDurably(in + "a.xml", in + "202405/17/a.xml");
       },
       [&](const std::string& disk) {
         EXPECT_EQ(readFile(disk + "202405/17/a.xml"), document);
         EXPECT_FALSE(exists(disk + "a.xml"));
       }},
      {"temporaries removed",
       [](const std::string& disk) {
         writeFile(disk + ".a.xml.part", "<a");
         writeFile(disk + ".b.xml.part", "<b");
       },
       [](const std::string& in) { EXPECT_EQ(removeTemporaryFiles(in), 2); },
       [](const std::string& disk) {
         EXPECT_FALSE(exists(disk + ".a.xml.part"));
         EXPECT_FALSE(exists(disk + ".b.xml.part"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string disk = dir.path() + "disk/", in = dir.path() + "in/";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(in.c_str(), 0755), 0);
    c.before(disk);
    testsupport::PowerCutFs power(disk, in);
    power.mount();
    c.write(in);
    power.cut();
    c.check(disk);
  }
}

// Flushed together, each file has its own outcome, in the order asked.
TEST(Durability, FilesFlushedTogetherAnswerOneByOne) {
  testsupport::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 30; ++i) {
    paths.push_back(dir.path() + std::to_string(i) + ".xml");
    writeFile(paths.back(), "x");
  }
  paths.insert(paths.begin() + 3, dir.path() + "missing.xml");
  ASSERT_EQ(::symlink(paths[0].c_str(), (dir.path() + "link.xml").c_str()), 0);
  paths.push_back(dir.path() + "link.xml");
  const std::vector<int> errors = flushFilesTogether(paths);
  ASSERT_EQ(errors.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const int expected = i == 3 ? ENOENT : i + 1 == paths.size() ? ELOOP : 0;
    EXPECT_EQ(errors[i], expected) << paths[i];
  }
  EXPECT_TRUE(flushFilesTogether({}).empty());
}

// Helpers that cannot be started (no thread or no memory for one, whichever start it is) leave
// their share to the others and never end the process; an exception raised inside one while
// flushing becomes that file's error.
TEST(Durability, FilesAreFlushedWhenHelpersCannotStartOrFail) {
  testsupport::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    paths.push_back(dir.path() + std::to_string(i) + ".xml");
    writeFile(paths.back(), "x");
  }
  static int starts = 0;
  static int failingStart = 0;
  for (const int failing : {1, 3, 7}) {
    starts = 0;
    failingStart = failing;
    setFlushHelperStartHookForTesting([] {
      if (++starts == failingStart) throw std::bad_alloc();
    });
    EXPECT_EQ(flushFilesTogether(paths), std::vector<int>(paths.size(), 0)) << "start " << failing;
  }
  setFlushHelperStartHookForTesting(nullptr);

  const std::vector<int> errors = flushFilesTogether(paths, [](size_t index, platform::OpenFile&) -> int {
    if (index == 5) throw std::bad_alloc();
    return index == 6 ? EIO : 0;
  });
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(errors[i], i == 5 ? ENOMEM : i == 6 ? EIO : 0) << i;
}

// A folder made (or already there) is a folder; a file in its place or a missing parent is not.
TEST(Durability, CreatingAFolderSaysWhetherTheFolderIsThere) {
  testsupport::TempDir dir;
  EXPECT_TRUE(createFolderDurably(dir.path() + "novo/"));
  EXPECT_TRUE(createFolderDurably(dir.path() + "novo"));
  writeFile(dir.path() + "arquivo", "x");
  EXPECT_FALSE(createFolderDurably(dir.path() + "arquivo"));
  EXPECT_FALSE(createFolderDurably(dir.path() + "falta/novo"));
}
