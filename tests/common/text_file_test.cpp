#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/encoding.h"
#include "common/file_writer.h"
#include "common/text_file.h"
#include "support/test_support.h"

using integrador::FileWriteError;
using integrador::normalizeLineBreaks;
using integrador::saveTextToFile;
using integrador::writeFileBytes;
using testsupport::readFile;
using testsupport::TempDir;

TEST(SaveTextToFile, LineBreakRule) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"a\n\r\nb", "a\r\n\r\nb\r\n"},
      {"\n", "\r\n"},
      {"a\n\n", "a\r\n\r\n"},
      {"a\r\r\n", "a\r\n\r\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    saveTextToFile(c.text, dir.path() + "t.txt");
    EXPECT_EQ(readFile(dir.path() + "t.txt"), c.bytes) << c.text;
    EXPECT_EQ(normalizeLineBreaks(c.text), c.bytes);
  }
}

TEST(SaveTextToFile, WritesWindows1252WithoutByteOrderMark) {
  TempDir dir;
  saveTextToFile("Ação €\xE2\x98\x83", dir.path() + "t.txt");  // the snowman is not in the code page
  EXPECT_EQ(readFile(dir.path() + "t.txt"), "A\xE7\xE3o \x80?\r\n");
}

TEST(SaveTextToFile, ReplacesAnExistingFile) {
  TempDir dir;
  testsupport::writeFile(dir.path() + "t.txt", "a much longer earlier content\r\n");
  saveTextToFile("new", dir.path() + "t.txt");
  EXPECT_EQ(readFile(dir.path() + "t.txt"), "new\r\n");
}

TEST(WriteFileBytes, FailureCarriesThePathAndReason) {
  TempDir dir;
  try {
    saveTextToFile("x", dir.path() + "missing/t.txt");
    FAIL() << "no error";
  } catch (const FileWriteError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.path() + "missing/t.txt"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  EXPECT_THROW(writeFileBytes(dir.path(), "x"), FileWriteError);  // a folder is not a file
}

TEST(WriteFileBytes, OwnerOnlyAlsoNarrowsAnExistingFile) {
  TempDir dir;
  const std::string path = dir.path() + "secret.xml";
  writeFileBytes(path, "old");
  ::chmod(path.c_str(), 0644);
  writeFileBytes(path, "<Token>x</Token>", {.ownerOnly = true, .durable = true});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(path), "<Token>x</Token>");
}

// An atomic write shows the final name only once whole: a link planted there is replaced, never
// written through; a failure leaves neither the file nor its temporary.
TEST(WriteFileBytes, AtomicWriteReplacesALinkAndLeavesNoTemporary) {
  testsupport::TempDir dir;
  const std::string outside = dir.path() + "fora.txt";
  testsupport::writeFile(outside, "original");
  ASSERT_EQ(::symlink(outside.c_str(), (dir.path() + "doc_env.xml").c_str()), 0);
  integrador::writeFileBytes(dir.path() + "doc_env.xml", "<doc/>", {.durable = true, .atomic = true});
  EXPECT_EQ(testsupport::readFile(outside), "original");
  struct stat st {};
  ASSERT_EQ(::lstat((dir.path() + "doc_env.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testsupport::readFile(dir.path() + "doc_env.xml"), "<doc/>");
  EXPECT_FALSE(testsupport::exists(integrador::temporaryNameOf(dir.path() + "doc_env.xml")));

  EXPECT_THROW(integrador::writeFileBytes(dir.path() + "sem/pasta.xml", "x", {.atomic = true}),
               integrador::FileWriteError);
  EXPECT_THROW(integrador::writeFileBytes(dir.path() + std::string(300, 'l'), "x", {.atomic = true}),
               integrador::FileWriteError);
}

TEST(WriteFileBytes, OnlyTemporariesAreSwept) {
  testsupport::TempDir dir;
  for (const char* name : {".a_env.xml.part", ".b.part", "c_env.xml", ".oculto", "d.part", ".part"})
    testsupport::writeFile(dir.path() + name, "x");
  ::mkdir((dir.path() + ".pasta.part").c_str(), 0755);
  EXPECT_EQ(integrador::removeTemporaryFiles(dir.path()), 2);
  for (const char* kept : {"c_env.xml", ".oculto", "d.part", ".part", ".pasta.part"})
    EXPECT_TRUE(testsupport::exists(dir.path() + kept)) << kept;
  EXPECT_EQ(integrador::removeTemporaryFiles(dir.path() + "nao-existe"), 0);
}

// Large texts are converted and written in pieces of 64 KiB: whatever lies across a piece's end
// (a character of two to four octets, a broken sequence, a CR LF pair) comes out as the whole
// text converted at once gives it.
TEST(SaveTextToFile, LargeTextsComeOutAsTheWholeConvertedAtOnce) {
  const size_t piece = 64 * 1024;
  const std::string across[] = {"\xC3\xA7",           "\xE2\x82\xAC",     "\xF0\x9F\x98\x80", "\r\n",
                                "\xE2\x82",           "\xC3",             "\x80\x80\x80\x80\xC3\xA7",
                                "\xF0\x9F\x98\x80\xBF", "\r\r\n\n"};
  TempDir dir;
  const std::string path = dir.path() + "t.txt";
  for (const std::string& middle : across) {
    for (size_t before = 1; before <= 5; ++before) {
      const std::string text = std::string(piece - before, 'a') + middle + std::string(piece, 'b') + "\n" + middle;
      saveTextToFile(text, path);
      EXPECT_EQ(readFile(path), normalizeLineBreaks(integrador::utf8ToCp1252(text))) << before;
      integrador::writeFileWithLineBreaks(path, text);
      EXPECT_EQ(readFile(path), normalizeLineBreaks(text)) << before;
    }
  }
}
