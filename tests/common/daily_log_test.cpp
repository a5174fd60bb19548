#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/encoding.h"
#include "common/daily_log.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::readFile;

namespace {

std::tm at(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

const std::string kBar = std::string(100, '=');

}  // namespace

TEST(DailyLog, EntryLayoutAndFileNamePerDay) {
  testsupport::TempDir dir;
  const auto day1 = at(2024, 3, 5, 14, 7, 9);
  const auto day2 = at(2024, 3, 6, 0, 0, 0);
  writeLogEntry(dir.path(), "#Sistema iniciado", day1, day1);
  writeLogEntry(dir.path(), "", day2, day2);
  writeLogEntry(dir.path(), "primeira\r\nsegunda", day2, at(2024, 3, 6, 9, 5, 0));

  EXPECT_EQ(readFile(dir.path() + "Log_05_03_2024.txt"),
            "Data e Hora: 05/03/2024 14:07:09\r\nMensagem: #Sistema iniciado\r\n" + kBar + "\r\n");
  // Midnight drops the time; an empty message leaves "Mensagem: " bare; a CR LF inside the
  // message gives a line without prefix.
  EXPECT_EQ(readFile(dir.path() + "Log_06_03_2024.txt"),
            "Data e Hora: 06/03/2024\r\nMensagem: \r\n" + kBar + "\r\n" +
                "Data e Hora: 06/03/2024 09:05:00\r\nMensagem: primeira\r\nsegunda\r\n" + kBar + "\r\n");
}

TEST(DailyLog, Windows1252BytesAndAppendAcrossRuns) {
  testsupport::ServiceDir dir;
  testsupport::writeFile(dir.path() + "Log/" + logFileName(localNow()), "older content\r\n");
  writeLog("Não existe o arquivo");
  writeLog("rublo \xE2\x82\xBD fim");
  const std::string bytes = dir.logBytes();
  EXPECT_EQ(bytes.rfind("older content\r\n", 0), 0u) << "the day's file is appended to, never truncated";
  EXPECT_NE(bytes.find("Mensagem: N\xE3o existe o arquivo\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("Mensagem: rublo ? fim\r\n"), std::string::npos);
}

TEST(DailyLog, MissingOrUnwritableFolderDropsTheEntry) {
  testsupport::TempDir dir;
  writeLogEntry(dir.path() + "nope/", "lost", localNow(), localNow());  // returns, creates nothing
  EXPECT_FALSE(testsupport::exists(dir.path() + "nope"));

  if (::geteuid() != 0) {  // root writes anyway
    ::mkdir((dir.path() + "ro").c_str(), 0555);
    writeLogEntry(dir.path() + "ro/", "lost", localNow(), localNow());
    EXPECT_FALSE(testsupport::exists(dir.path() + "ro/" + logFileName(localNow())));
  }
}

TEST(DailyLog, FileHeldByAnotherWriterIsRetriedThenDropped) {
  testsupport::TempDir dir;
  const auto now = localNow();
  const std::string path = dir.path() + logFileName(now);
  writeLogEntry(dir.path(), "first", now, now);

  // Another process holds the file's lock: the entry is dropped after the bounded retry.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    ::sleep(30);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  writeLogEntry(dir.path(), "dropped", now, now);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  writeLogEntry(dir.path(), "after", now, now);
  const std::string text = readFile(path);
  EXPECT_NE(text.find("Mensagem: first"), std::string::npos);
  EXPECT_EQ(text.find("Mensagem: dropped"), std::string::npos);
  EXPECT_NE(text.find("Mensagem: after"), std::string::npos);
}

TEST(DailyLog, JournalLineIsOneLineWithItsPriority) {
  struct Case {
    const char* message;
    LogLevel level;
    const char* line;
  } cases[] = {
      {"#Sistema iniciado", LogLevel::Info, "<6>#Sistema iniciado"},
      {"SQL ERRO>insert into x", LogLevel::Error, "<3>SQL ERRO>insert into x"},
      {"Error in doImportERP: falhou\r\nCurrent file name: /in/1_env.xml", LogLevel::Error,
       "<3>Error in doImportERP: falhou | Current file name: /in/1_env.xml"},
      {"a\nb\rc", LogLevel::Info, "<6>a | b | c"},
      {"Não existe o arquivo", LogLevel::Info, "<6>Não existe o arquivo"},  // UTF-8 kept
      {"", LogLevel::Info, "<6>"},
  };
  for (const auto& c : cases) EXPECT_EQ(journalLine(c.message, c.level), c.line) << c.message;
}

TEST(DailyLog, ErrorEntriesAreCounted) {
  testsupport::ServiceDir dir;
  const uint64_t before = loggedErrorCount();
  writeLog("tudo certo");
  EXPECT_EQ(loggedErrorCount(), before);
  writeLog("Erro ao carregar as unidades: x", LogLevel::Error);
  EXPECT_EQ(loggedErrorCount(), before + 1);
  EXPECT_EQ(dir.logMessages(), (std::vector<std::string>{"tudo certo", "Erro ao carregar as unidades: x"}))
      << "the file shows no level";
}

// A message given in two parts (a logged answer of any size after its label) is the entry, and the
// journal line, of the whole: characters across the 64 KiB pieces of the conversion are kept, and a
// CR LF split between the parts is one line break.
TEST(DailyLog, MessageInTwoPartsIsTheEntryOfTheWhole) {
  testsupport::ServiceDir dir;
  const std::string head = "Response send:\r";
  std::string body = "\n" + std::string(64 * 1024 - 2, 'x') + "€";  // across the first piece's end
  while (body.size() < 200000) body += "{\"xNome\":\"€ Pão de Açúcar\"}\r\n";
  const std::string errPath = dir.path() + "stderr";
  const int saved = ::dup(2);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(err, 2);
  ::setenv("JOURNAL_STREAM", "9:12345", 1);
  writeLog(head, body, LogLevel::Error);
  ::unsetenv("JOURNAL_STREAM");
  ::dup2(saved, 2);
  ::close(saved);
  ::close(err);
  const std::string bytes = dir.logBytes();
  EXPECT_EQ(bytes.rfind("Data e Hora: ", 0), 0u);
  EXPECT_EQ(bytes.substr(bytes.find("\r\n")), "\r\nMensagem: " + utf8ToCp1252(head + body) + "\r\n" + kBar + "\r\n");
  EXPECT_EQ(readFile(errPath), journalLine(head + body, LogLevel::Error) + "\n");
  EXPECT_EQ(readFile(errPath).substr(0, 24), "<3>Response send: | xxxx");
}
