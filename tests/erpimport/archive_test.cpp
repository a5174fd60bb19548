// The file archive: dated folders from the file's own time, copies that keep that time, the
// error move's age rule and the old-file move.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "erp_test_support.h"
#include "erpimport/archive.h"
#include "support/file_overrides.h"

using erptest::Integrator;
using erptest::kDay;
using erptest::modificationTime;
using erptest::setAge;
using erptest::setLocalTime;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

struct Archive : Integrator {
  std::string p;
  Archive() {
    p = dir.path() + "in/";
    integrador::platform::createFolder(p);
    dm->FParametroSistema.PathRetornoERP = p;
    dm->FParametroSistema.QtdeDiasErro = 3;
  }
  std::string put(const std::string& name, const std::string& text = "<r/>") {
    writeFile(p + name, text);
    return p + name;
  }
};

bool sameTime(const integrador::platform::FileTime& a, const integrador::platform::FileTime& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

}  // namespace

TEST(Archive, FileDateIsTheLocalModificationTimeOrTheZeroDate) {
  Archive a;
  setLocalTime(a.put("x_env.xml"), 2024, 5, 17, 9, 30);
  EXPECT_EQ(a->getFileDate(a.p + "x_env.xml"), integrador::makeDateTime(2024, 5, 17, 9, 30, 0));
  EXPECT_EQ(a->getFileDate(a.p + "missing.xml"), integrador::kZeroDateTime);
  EXPECT_EQ(integrador::archiveMonthFolder(integrador::kZeroDateTime), "189912");
  EXPECT_EQ(integrador::archiveDayFolder(integrador::kZeroDateTime), "30");
}

TEST(Archive, BackupGoesToTheFilesMonthAndDayAndToExpFiscalKeepingItsTime) {
  Archive a;
  const std::string src = a.put("nota_env.xml", "<r>conteudo</r>");
  setLocalTime(src, 2024, 5, 17);
  const integrador::platform::FileTime before = modificationTime(src);
  a->moveFileToBackup("nota_env.xml");
  EXPECT_FALSE(exists(src));
  for (const std::string& copy : {a.p + "202405/17/nota_env.xml", a.p + "ExpFiscal/nota_env.xml"}) {
    ASSERT_TRUE(exists(copy)) << copy;
    EXPECT_EQ(readFile(copy), "<r>conteudo</r>");
    EXPECT_TRUE(sameTime(modificationTime(copy), before)) << copy;
  }
  EXPECT_TRUE(a.dir.logMessages().empty());
}

TEST(Archive, ExistingBackupCopyIsKeptAndTheMissingOneMade) {
  Archive a;
  const std::string src = a.put("nota_env.xml", "new");
  setLocalTime(src, 2024, 5, 17);
  writeFile(a.p + "202405/17/nota_env.xml", "old");
  a->moveFileToBackup("nota_env.xml");
  EXPECT_EQ(readFile(a.p + "202405/17/nota_env.xml"), "old");
  EXPECT_EQ(readFile(a.p + "ExpFiscal/nota_env.xml"), "new");
  EXPECT_FALSE(exists(src));
}

// An empty file where a copy should be is what a power cut before the copy reached the disk
// leaves: it is replaced, in the export folder and in the day folder alike.
TEST(Archive, EmptyCopiesLeftByAPowerCutAreReplaced) {
  Archive a;
  const std::string src = a.put("nota_env.xml", "<r>inteira</r>");
  setLocalTime(src, 2024, 5, 17);
  writeFile(a.p + "202405/17/nota_env.xml", "");
  writeFile(a.p + "ExpFiscal/nota_env.xml", "");
  EXPECT_TRUE(a->moveFileToBackup("nota_env.xml"));
  EXPECT_EQ(readFile(a.p + "202405/17/nota_env.xml"), "<r>inteira</r>");
  EXPECT_EQ(readFile(a.p + "ExpFiscal/nota_env.xml"), "<r>inteira</r>");
  EXPECT_FALSE(exists(src));
}

TEST(Archive, FailedBackupIsLoggedAndLeavesTheFileForTheNextRun) {
  Archive a;
  const std::string src = a.put("nota_env.xml", "doc");
  setLocalTime(src, 2024, 5, 17);
  const integrador::platform::FileTime before = modificationTime(src);
  writeFile(a.p + "ExpFiscal", "a file where the folder should be");
  a->moveFileToBackup("nota_env.xml");
  EXPECT_EQ(readFile(src), "doc");
  const auto log = a.dir.logMessages();
  ASSERT_EQ(log.size(), 1u);
  const std::string exported = a.p + "ExpFiscal" + integrador::platform::pathSeparator() + "nota_env.xml";
  EXPECT_EQ(log[0].rfind("moveFileToBackup: cannot copy " + src + " to " + exported + ": ", 0), 0u) << log[0];

  ::unlink((a.p + "ExpFiscal").c_str());
  a->moveFileToBackup("nota_env.xml");
  EXPECT_FALSE(exists(src));
  EXPECT_EQ(readFile(a.p + "ExpFiscal/nota_env.xml"), "doc");
  EXPECT_EQ(readFile(a.p + "202405/17/nota_env.xml"), "doc");
  EXPECT_TRUE(sameTime(modificationTime(a.p + "202405/17/nota_env.xml"), before));
}

// Documents copied from read-only media or shares arrive read-only (Windows: the read-only
// attribute). Archived by an account that cannot pass over permissions, as the service's is, each
// gets its export copy and its day folder with its exact bytes, its time and its mode.
TEST(Archive, ReadOnlyDocumentsAreArchivedLikeTheOthers) {
  Archive a;
  struct Case {
    const char* name;
    unsigned mode;
  };
  const Case cases[] = {{"ro444_env.xml", 0444}, {"ro400_env.xml", 0400}, {"rw644_env.xml", 0644}};
  std::vector<std::string> names;
  std::vector<integrador::platform::EntryStatus> before;
  for (const Case& c : cases) {
    const std::string src = a.put(c.name, std::string("<r>") + c.name + "</r>");
    setLocalTime(src, 2024, 5, 17);
    ASSERT_EQ(::chmod(src.c_str(), c.mode), 0);
    names.push_back(c.name);
    before.push_back(integrador::platform::entryStatus(src));
    ASSERT_EQ((before.back().mode & 0200) != 0, (c.mode & 0200) != 0) << c.name << ": not made read-only";
  }
  integrador::BatchArchive result;
  {
    testsupport::WithoutFileOverrides unprivileged;
    result = integrador::archiveBatch(a.p, names);
  }
  EXPECT_EQ(result.archived, 3);
  EXPECT_TRUE(result.errors.empty()) << result.errors.front();
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_FALSE(exists(a.p + names[i])) << names[i];
    for (const std::string& copy : {a.p + "202405/17/" + names[i], a.p + "ExpFiscal/" + names[i]}) {
      ASSERT_TRUE(exists(copy)) << copy;
      EXPECT_EQ(readFile(copy), "<r>" + names[i] + "</r>");
      const integrador::platform::EntryStatus st = integrador::platform::entryStatus(copy);
      EXPECT_TRUE(sameTime(st.modified, before[i].modified)) << copy;
      EXPECT_EQ(st.mode, before[i].mode) << copy;
      ::chmod(copy.c_str(), 0644);  // so that the test's folder can be removed (Windows)
    }
  }
  EXPECT_FALSE(exists(a.p + "ExpFiscal/.ro444_env.xml.part"));
}

// The file's age is the environment's clock minus its modification time: the test moves the
// clock, not the file.
TEST(Archive, ErrorMoveWaitsForQtdeDiasErroDays) {
  struct Case {
    int qtdeDiasErro;
    double ageDays;
    bool moved;
  } cases[] = {{0, 0.0, true}, {3, 2.0, false}, {3, 2.99, false}, {3, 3.01, true}, {3, 10, true}};
  for (const auto& c : cases) {
    Archive a;
    a->FParametroSistema.QtdeDiasErro = c.qtdeDiasErro;
    const std::string src = a.put("ruim_env.xml", "<r");
    const auto date = a->getFileDate(src);
    const auto age = std::chrono::milliseconds(static_cast<int64_t>(c.ageDays * 86400000.0));
    a.env.clock = integrador::fromLocalTime(integrador::toLocalTime(date) + age);
    a->moveToErro("ruim_env.xml");
    const std::string target = a.p + integrador::archiveMonthFolder(date) + "ERRO/" +
                               integrador::archiveDayFolder(date) + "/ruim_env.xml";
    EXPECT_EQ(exists(target), c.moved) << c.qtdeDiasErro << " " << c.ageDays;
    EXPECT_EQ(exists(src), !c.moved) << c.qtdeDiasErro << " " << c.ageDays;
  }
}

TEST(Archive, OldMoveIgnoresAgeAndFailsLoudly) {
  Archive a;
  const std::string src = a.put("velho_env.xml");
  setLocalTime(src, 2024, 6, 2);
  a->moveToOld("velho_env.xml");
  EXPECT_TRUE(exists(a.p + "202406OLD/02/velho_env.xml"));
  EXPECT_FALSE(exists(src));

  // A file that vanished gets the zero date: the 1899 folders appear and the copy fails.
  EXPECT_THROW(a->moveToOld("sumiu_env.xml"), std::runtime_error);
  EXPECT_TRUE(testsupport::exists(a.p + "189912OLD/30"));
}
