// The file-system promises of platform/file_system.h, as every implementation must keep them.
// Built for each target system (also run under Wine), so the checks use only the platform layer
// and the C++ library.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace integrador::platform {
namespace {

namespace fs = std::filesystem;

// The platform layer speaks UTF-8 in std::string; std::filesystem in C++20 in char8_t.
std::string utf8(const fs::path& p) {
  // u8string gives char8_t text; its bytes are copied unchanged into a std::string, which the
  // platform layer reads as UTF-8.
  const std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}
fs::path fromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // A random folder name keeps concurrent runs apart; TearDown removes the whole tree and
    // ignores any error in doing so.
    root_ = fs::temp_directory_path() / ("platform-fs-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Goes through fromUtf8 and utf8, so names outside ASCII reach the platform functions as the
  // same UTF-8 bytes the test wrote.
  std::string path(const std::string& name) const { return utf8(root_ / fromUtf8(name)); }

  void write(const std::string& name, const std::string& bytes) {
    int error = -1;
    OpenFile file = OpenFile::forWriting(path(name), OpenFile::Create::Truncate, false, error);
    ASSERT_TRUE(file.isOpen()) << errorText(error);
    ASSERT_EQ(file.writeAll(bytes), 0);
    ASSERT_EQ(file.close(), 0);
  }
  std::string read(const std::string& name) {
    int error = 0;
    OpenFile file = OpenFile::forReading(path(name), error);
    EXPECT_TRUE(file.isOpen()) << name << ": " << errorText(error);
    std::string bytes;
    // The loop appends whatever each read returns and stops at the first result of 0 or below.
    char buffer[7];  // small: the reads must add up
    for (int64_t n; (n = file.read(buffer, sizeof buffer, error)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
  // A symbolic link `name` to `target`; false where the system (or Wine) makes none.
  bool link(const std::string& target, const std::string& name, bool folder = false) {
    std::error_code error;
    // Folder links are made with create_directory_symlink because Windows needs to know the target
    // is a folder.
    if (folder) fs::create_directory_symlink(fromUtf8(target), root_ / fromUtf8(name), error);
    else fs::create_symlink(fromUtf8(target), root_ / fromUtf8(name), error);
    // Returns false instead of failing, so the caller can skip where links cannot be made.
    return !error;
  }

  fs::path root_;
};

TEST_F(FileSystemTest, WritesReadsAndDescribesARegularFile) {
  write("a.xml", "0123456789abcdef");
  // Truncate drops the old tail: the file reads "short" with a size of 5, not "short" followed by
  // the rest of the 16 bytes.
  write("a.xml", "short");  // truncated, not overwritten in place
  EXPECT_EQ(read("a.xml"), "short");
  const EntryStatus status = entryStatus(path("a.xml"));
  EXPECT_EQ(status.error, 0);
  EXPECT_EQ(status.kind, EntryKind::Regular);
  EXPECT_EQ(status.size, 5u);
  // A missing entry reports both ENOENT and the Missing kind.
  EXPECT_EQ(entryStatus(path("nothing")).error, ENOENT);
  EXPECT_EQ(entryStatus(path("nothing")).kind, EntryKind::Missing);
  EXPECT_EQ(entryStatus(utf8(root_)).kind, EntryKind::Folder);
}

TEST_F(FileSystemTest, NamesOutsideAsciiRoundTrip) {
  // The only entry in the fresh root, so the first next() must return it byte for byte.
  const std::string name = "ação_Nº1.xml";
  write(name, "x");
  FolderReader reader(utf8(root_));
  std::string listed;
  EntryKind kind;
  ASSERT_TRUE(reader.next(listed, kind));
  EXPECT_EQ(listed, name);
  EXPECT_EQ(read(name), "x");
}

TEST_F(FileSystemTest, ErrorNumbersOfCommonFailures) {
  write("taken.xml", "first");
  int error = 0;
  struct Case {
    const char* what;
    int got;
    int expected;
  };
  const Case cases[] = {
      {"exclusive create over a file", (OpenFile::forWriting(path("taken.xml"), OpenFile::Create::Exclusive, false, error),
                                        error),
       EEXIST},
      {"read of a missing file", (OpenFile::forReading(path("missing.xml"), error), error), ENOENT},
      {"update of a missing file", (OpenFile::forUpdating(path("missing.xml"), error), error), ENOENT},
      {"create in a missing folder",
       (OpenFile::forWriting(path("no/such.xml"), OpenFile::Create::Truncate, false, error), error), ENOENT},
      {"remove of a missing file", removeFile(path("missing.xml")), ENOENT},
      {"folder made twice", (createFolder(path("sub")), createFolder(path("sub"))), EEXIST},
      {"flush of a missing folder", flushFolder(path("absent")), ENOENT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what << ": " << errorText(c.got);
  // The refused exclusive create left the existing content in place.
  EXPECT_EQ(read("taken.xml"), "first");
  EXPECT_EQ(flushFolder(utf8(root_)), 0);
  EXPECT_EQ(createFolder(path("sub/inner")), 0);
}

TEST_F(FileSystemTest, RenamesReplaceOnlyWhenAsked) {
  write("new.xml", "new");
  write("old.xml", "old");
  // renameKeepingExisting refuses an existing target with EEXIST and leaves both files as they
  // were; renameReplacing overwrites the target and the source name is gone afterwards.
  EXPECT_EQ(renameKeepingExisting(path("new.xml"), path("old.xml")), EEXIST);
  EXPECT_EQ(read("old.xml"), "old");
  EXPECT_EQ(read("new.xml"), "new");
  EXPECT_EQ(renameReplacing(path("new.xml"), path("old.xml")), 0);
  EXPECT_EQ(read("old.xml"), "new");
  EXPECT_EQ(entryStatus(path("new.xml")).error, ENOENT);
  EXPECT_EQ(renameKeepingExisting(path("old.xml"), path("free.xml")), 0);
  EXPECT_EQ(read("free.xml"), "new");
}

TEST_F(FileSystemTest, UpdatingAndAppendingKeepTheContent) {
  write("log.txt", "one\n");
  int error = 0;
  {
    OpenFile file = OpenFile::forUpdating(path("log.txt"), error);
    ASSERT_TRUE(file.isOpen()) << errorText(error);
    // Opening for updating does not truncate, so a flush leaves "one\n" intact.
    EXPECT_EQ(file.flush(), 0);
  }
  EXPECT_EQ(read("log.txt"), "one\n");
  OpenFile file = OpenFile::forAppending(path("log.txt"), error);
  ASSERT_TRUE(file.isOpen()) << errorText(error);
  // The write lands after the existing content because of the seek to the end.
  ASSERT_EQ(file.seekToEnd(), 0);
  ASSERT_EQ(file.writeAll("two\n"), 0);
  ASSERT_EQ(file.close(), 0);
  EXPECT_EQ(read("log.txt"), "one\ntwo\n");
}

TEST_F(FileSystemTest, AnExclusiveLockKeepsASecondWriterOut) {
  int error = 0;
  OpenFile first = OpenFile::forAppending(path("Log.txt"), error);
  OpenFile second = OpenFile::forAppending(path("Log.txt"), error);
  ASSERT_TRUE(first.isOpen() && second.isOpen());
  // The lock belongs to each open handle: a second handle on the same file gets EWOULDBLOCK until
  // the first one is closed.
  EXPECT_EQ(first.tryLockExclusive(), 0);
  EXPECT_EQ(second.tryLockExclusive(), EWOULDBLOCK);
  first.close();
  EXPECT_EQ(second.tryLockExclusive(), 0);
}

TEST_F(FileSystemTest, TimesCarryOverToACopy) {
  write("source.xml", "s");
  write("copy.xml", "s");
  EntryStatus source = entryStatus(path("source.xml"));
  // Only the modification time is changed before it is applied to the copy; the check reads back
  // whole seconds.
  source.modified = {1600000000, 0};  // 2020-09-13, an exact second
  int error = 0;
  OpenFile copy = OpenFile::forUpdating(path("copy.xml"), error);
  ASSERT_EQ(copy.setTimesAndMode(source), 0);
  ASSERT_EQ(copy.close(), 0);
  EXPECT_EQ(entryStatus(path("copy.xml")).modified.seconds, 1600000000);
}

TEST_F(FileSystemTest, ListsEveryEntryOnceWithItsKind) {
  write("b.xml", "b");
  write("c.txt", "c");
  ASSERT_EQ(createFolder(path("d")), 0);
  std::set<std::string> seen;
  FolderReader reader(utf8(root_));
  std::string name;
  EntryKind kind;
  // The set rejects a name reported twice; comparing it with exactly three names also shows that
  // no other entries, such as "." or "..", are listed.
  while (reader.next(name, kind)) {
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_EQ(kind, name == "d" ? EntryKind::Folder : EntryKind::Regular) << name;
  }
  EXPECT_EQ(seen, (std::set<std::string>{"b.xml", "c.txt", "d"}));
  FolderReader missing(path("absent"));
  // A folder that does not exist yields no entries instead of an error.
  EXPECT_FALSE(missing.next(name, kind));
}

TEST_F(FileSystemTest, LinksAreSeenAndNeverGoneThrough) {
  write("target.xml", "secret");
  ASSERT_EQ(createFolder(path("realdir")), 0);
  if (!link("target.xml", "link.xml") || !link("realdir", "linkdir", true))
    GTEST_SKIP() << "no symbolic links here";
  // entryStatus reports the link itself, while followedStatus reports what the link points to.
  EXPECT_EQ(entryStatus(path("link.xml")).kind, EntryKind::Link);
  EXPECT_EQ(entryStatus(path("linkdir")).kind, EntryKind::Link);
  EXPECT_EQ(followedStatus(path("link.xml")).kind, EntryKind::Regular);
  EXPECT_EQ(followedStatus(path("linkdir")).kind, EntryKind::Folder);
  int error = 0;
  // Opening through a link fails with ELOOP unless Links::Follow is passed.
  EXPECT_FALSE(OpenFile::forReading(path("link.xml"), error).isOpen());
  EXPECT_EQ(error, ELOOP);
  EXPECT_FALSE(OpenFile::forWriting(path("link.xml"), OpenFile::Create::Truncate, false, error).isOpen());
  EXPECT_FALSE(OpenFile::forUpdating(path("link.xml"), error).isOpen());
  EXPECT_TRUE(OpenFile::forReading(path("link.xml"), error, OpenFile::Links::Follow).isOpen());
  // The refused truncating write and update through the link left the target's content untouched.
  EXPECT_EQ(read("target.xml"), "secret");
  std::set<std::string> links;
  FolderReader reader(utf8(root_));
  std::string name;
  EntryKind kind;
  while (reader.next(name, kind))
    if (kind == EntryKind::Link) links.insert(name);
  EXPECT_EQ(links, (std::set<std::string>{"link.xml", "linkdir"}));
}

TEST(PlatformPaths, ExecutableAndSeparators) {
  const std::string exe = executablePath();
  // pathSeparators() may hold more than one character, but the last separator in the executable
  // path must be the system's own.
  const size_t folderEnd = exe.find_last_of(pathSeparators());
  ASSERT_NE(folderEnd, std::string::npos) << exe;
  EXPECT_EQ(exe[folderEnd], pathSeparator()) << "in the system's own spelling: " << exe;
  EXPECT_EQ(exe.substr(folderEnd + 1, 14), "tests_platform") << exe;
  EXPECT_TRUE(isAbsolutePath(exe)) << exe;
}

TEST(PlatformPaths, AbsoluteAndNormalForms) {
  // The empty string also counts as relative.
  for (const char* relative : {"", "a", "a/b", "./x.ini", "../up"}) EXPECT_FALSE(isAbsolutePath(relative)) << relative;
  const std::string here = absolutePath("x.ini");
  EXPECT_TRUE(isAbsolutePath(here)) << here;
  // The relative name is made absolute, and the result ends in the separator followed by the same
  // name.
  EXPECT_EQ(here.substr(here.size() - 6), pathSeparator() + std::string("x.ini")) << here;
  const struct {
    const char* path;
    const char* normal;
  } cases[] = {{"a/./b//c/", "a/b/c"}, {"a/b/../c", "a/c"}, {"a", "a"}};
  for (const auto& c : cases) EXPECT_EQ(normalFolder(c.path), c.normal) << c.path;
}

}  // namespace
}  // namespace integrador::platform
