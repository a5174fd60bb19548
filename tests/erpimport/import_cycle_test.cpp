// The import step end to end against the real Firebird server: what is stored, where each file
// ends, the sweep, the per-file error handling and the log messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "common/daily_log.h"
#include "erpimport/archive.h"
#include "erpimport/folder_import.h"
#include "import_fixture.h"
#include "support/stored_rows.h"

using namespace integrador;
using erptest::contains;
using erptest::filesIn;
using erptest::fixture;
using erptest::replaced;
using erptest::kDay;
using erptest::setAge;
using erptest::setLocalTime;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

class ImportCycle : public erptest::ImportTest {};


TEST_F(ImportCycle, AuthorisedDocumentsAreStoredWithTheirValuesAndArchivedByTheirOwnDate) {
  stage("nfce/nfce400-autorizada_env.xml");
  stage("nfce/nfce310-autorizada_env.xml");
  stage("nfce/nfce400-protocolo-aninhado_env.xml");
  stage("nfce/nfce400-iso-8859-1_env.xml");
  stage("nfce/nfce400-denegada-302_env.xml");
  stage("nfce/nfce400-sem-marcador_nfe.xml");
  const auto before = erptest::modificationTime(in_ + "nfce400-autorizada_env.xml");

  dm_->doImportERP();

  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{77, 1234, 1235, 1240}));
  {
    const auto q = admin_.openQuery("select * from TOFF_EVENTO_NFCE where TOFF_NUMERO_NOTA_PK = 1234");
    testsupport::expectStoredNFCe(*q, erptest::authorisedSampleRow());
  }
  EXPECT_EQ(count("where TOFF_NUMERO_NOTA_PK = 77 and TOFF_SERIAL_VECF_PK = 'PDV0002' and TOFF_UNIDADE_FK_PK = 12 "
                  "and TOFF_CAIXA = 4 and TOFF_VERSAO_XML = '3.10' and TOFF_DATA = '31.12.2019'"),
            1);
  EXPECT_EQ(count("where TOFF_NUMERO_NOTA_PK = 1235 and TOFF_PROTOCOLO = '135190000123999'"), 1);
  // A Latin-1 document stores the same characters.
  EXPECT_EQ(count("where TOFF_NUMERO_NOTA_PK = 1240 and TOFF_SERIAL_VECF_PK = 'PDV-CAF\xC3\x89'"), 1);

  // Every file left the folder, stored or not, into 202405/17 and ExpFiscal with its time kept.
  EXPECT_TRUE(filesIn(in_).empty());
  const std::vector<std::string> all = {"nfce310-autorizada_env.xml",     "nfce400-autorizada_env.xml",
                                        "nfce400-denegada-302_env.xml",   "nfce400-iso-8859-1_env.xml",
                                        "nfce400-protocolo-aninhado_env.xml", "nfce400-sem-marcador_nfe.xml"};
  EXPECT_EQ(filesIn(in_ + "202405/17"), all);
  EXPECT_EQ(filesIn(in_ + "ExpFiscal"), all);
  const auto kept = erptest::modificationTime(in_ + "ExpFiscal/nfce400-autorizada_env.xml");
  EXPECT_EQ(kept.seconds, before.seconds);
  EXPECT_EQ(kept.nanoseconds, before.nanoseconds);

  // The same documents again: nothing is stored twice and the files are archived again.
  stage("nfce/nfce400-autorizada_env.xml");
  stage("nfce/nfce310-autorizada_env.xml");
  dm_->doImportERP();
  EXPECT_EQ(count(), 4);
  EXPECT_TRUE(filesIn(in_).empty());
  for (const auto& m : log()) EXPECT_EQ(m.find("SQL ERRO>"), std::string::npos) << m;
}

TEST_F(ImportCycle, StatusZeroKeepsTheFileAndOtherStatusesArchiveWithoutARow) {
  const std::string doc = readFile(fixture("nfce/nfce400-autorizada_env.xml"));
  stageText("zero_env.xml", replaced(doc, "<cStat>100</cStat>", "<cStat>0</cStat>"));
  stageText("rejeitada_env.xml", replaced(doc, "<cStat>100</cStat>", "<cStat>204</cStat>"));
  stageText("sem-obs_env.xml", replaced(doc, "<obsCont xCampo=\"UNIDADE\"><xTexto>12</xTexto></obsCont>", ""));
  stageText("semtraco.xml", doc);
  dm_->doImportERP();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"semtraco.xml", "zero_env.xml"}));
  EXPECT_EQ(filesIn(in_ + "ExpFiscal"), (std::vector<std::string>{"rejeitada_env.xml", "sem-obs_env.xml"}));
}

TEST_F(ImportCycle, UnreadableFileGoesToErroOnceOldEnough) {
  const std::string young = stage("nfce/nfce400-truncada_env.xml", "jovem_env.xml");
  const std::string old = stage("nfce/nfce400-truncada_env.xml", "velho_env.xml");
  setAge(young, 2 * kDay);
  setAge(old, 4 * kDay);
  const TDateTime oldDate = dm_->getFileDate(old);
  dm_->doImportERP();
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"jovem_env.xml"}));
  EXPECT_TRUE(exists(in_ + archiveMonthFolder(oldDate) + "ERRO/" + archiveDayFolder(oldDate) + "/velho_env.xml"));
  const auto messages = log();
  bool named = false;
  for (const auto& m : messages) named |= m.rfind(young + ": Premature end of data", 0) == 0;
  EXPECT_TRUE(named) << "the log names the unreadable file and the parser's reason";
  ASSERT_TRUE(dm_->FResumoImportacao);
  EXPECT_EQ(dm_->FResumoImportacao->line(), "Resumo importação: " + in_ +
                                                ": 0 importado(s), 0 arquivado(s), 1 aguardando, 1 movido(s) para ERRO, "
                                                "0 movido(s) para OLD.");
}

TEST_F(ImportCycle, SweepMovesOldFilesToOldAndDeletesOldExportCopies) {
  dm_->FParametroSistema.QtdeDias = 30;
  const std::string waiting = stage("nfce/nfce400-data-invalida_env.xml", "parado_env.xml");
  setAge(waiting, 31 * kDay);
  const TDateTime waitingDate = dm_->getFileDate(waiting);
  const std::string recent = stage("nfce/nfce400-data-invalida_env.xml", "recente_env.xml");
  setAge(recent, 29 * kDay);
  fs::create_directories(in_ + "ExpFiscal/202401/05");
  const std::string oldCopy = in_ + "ExpFiscal/antigo_env.xml";
  const std::string nested = in_ + "ExpFiscal/202401/05/dentro_env.xml";
  for (const auto& f : {oldCopy, nested}) writeFile(f, "<r/>");
  // A copy keeps its original's modification time: made just now from a 40-day-old file, it is
  // young, and stays for the export to take it.
  setAge(oldCopy, 40 * kDay);

  dm_->doImportERP();

  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"recente_env.xml"}));
  EXPECT_TRUE(exists(in_ + archiveMonthFolder(waitingDate) + "OLD/" + archiveDayFolder(waitingDate) + "/parado_env.xml"));
  EXPECT_TRUE(exists(oldCopy)) << "aged by when the copy was made, not by the time it keeps";
  EXPECT_TRUE(exists(nested));
  ASSERT_TRUE(dm_->FResumoImportacao);
  EXPECT_EQ(dm_->FResumoImportacao->line(), "Resumo importação: " + in_ +
                                                ": 0 importado(s), 0 arquivado(s), 1 aguardando, 0 movido(s) para ERRO, "
                                                "1 movido(s) para OLD.");

  // Copies made at least QtdeDias days ago go; the export folder's subfolders are not swept.
  dm_->FParametroSistema.QtdeDias = 0;
  dm_->doImportERP();
  EXPECT_FALSE(exists(oldCopy));
  EXPECT_TRUE(exists(nested)) << "only the export folder's own files are swept";
}

// The folder is imported in the order of its names (upper-cased bytes), whatever order the
// directory lists them in; the markers are found without regard to letter case.
TEST_F(ImportCycle, FilesGoInNameOrderAndMarkersIgnoreCase) {
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back((i % 2 ? "b" : "B") + std::to_string(100 + (i * 7) % 30) + "_env.xml");
  for (const auto& name : names) stage("nfce/nfce400-truncada_env.xml", name);
  dm_->FParametroSistema.QtdeDiasErro = 3;
  dm_->doImportERP();
  std::vector<std::string> order;
  for (const auto& m : log()) {
    const auto colon = m.find(": Premature end of data");
    if (colon != std::string::npos) order.push_back(m.substr(in_.size(), colon - in_.size()));
  }
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end(), [](std::string a, std::string b) {
    for (auto* t : {&a, &b})
      for (char& c : *t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return a < b;
  });
  EXPECT_EQ(order, expected);

  for (const auto& name : names) fs::remove(in_ + name);
  stage("nfce/nfce400-autorizada_env.xml", "NOTA_ENV.XML");
  dm_->doImportERP();
  EXPECT_EQ(count(), 1) << "an authorised NFC-e named in capitals is stored";
  EXPECT_TRUE(filesIn(in_).empty());
}

// A link in the folder is never followed: its target (here a root-only file, old enough for
// ERRO and for OLD) is not read, copied or moved; the link stays and is logged once a cycle. A
// link planted where the export copy goes is replaced, its target untouched.
TEST_F(ImportCycle, LinksAreLeftAloneAndNeverWrittenThrough) {
  testsupport::TempDir outside;
  const std::string secret = outside.path() + "segredo.txt";
  writeFile(secret, "<segredo>root only</segredo>");
  ::chmod(secret.c_str(), 0600);
  setAge(secret, 40 * kDay);
  ASSERT_EQ(::symlink(secret.c_str(), (in_ + "leak_env.xml").c_str()), 0);
  ::mkfifo((in_ + "fila_env.xml").c_str(), 0644);
  fs::create_directories(in_ + "ExpFiscal");
  const std::string planted = outside.path() + "alvo.txt";
  writeFile(planted, "intocado");
  ASSERT_EQ(::symlink(planted.c_str(), (in_ + "ExpFiscal/nota_env.xml").c_str()), 0);
  stage("nfce/nfce400-autorizada_env.xml", "nota_env.xml");
  dm_->FParametroSistema.QtdeDias = 30;

  dm_->doImportERP();

  EXPECT_EQ(count(), 1);
  struct stat st {};
  ASSERT_EQ(::lstat((in_ + "leak_env.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays where it is";
  std::vector<std::string> everything;
  for (const auto& e : fs::recursive_directory_iterator(in_)) everything.push_back(e.path().string());
  for (const auto& path : everything)
    if (fs::is_regular_file(fs::symlink_status(path))) {
      EXPECT_NE(readFile(path), readFile(secret)) << "the link's target was copied: " << path;
    }
  EXPECT_EQ(readFile(planted), "intocado");
  ASSERT_EQ(::lstat((in_ + "ExpFiscal/nota_env.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  const auto messages = log();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Arquivo ignorado (não é um arquivo comum): leak_env.xml"), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Arquivo ignorado (não é um arquivo comum): fila_env.xml"), 1);
}

// A failing document is logged and left in place; the files after it and the folder's sweep
// still run, so the file reaches OLD once it is QtdeDias days old.
TEST_F(ImportCycle, OneBadDocumentBlocksNeitherTheFilesAfterItNorTheSweep) {
  dm_->FParametroSistema.QtdeDias = 30;
  const std::string doc = readFile(fixture("nfce/nfce400-autorizada_env.xml"));
  for (int i = 1; i <= 10; ++i) {
    std::string text = replaced(doc, "<nNF>1234</nNF>", "<nNF>" + std::to_string(500 + i) + "</nNF>");
    if (i == 5) text = replaced(text, "<xTexto>14/05/2019</xTexto>", "<xTexto>31/02/2019</xTexto>");
    setAge(stageText("doc" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "_env.xml", text), 3600);
  }
  // A SAT cancellation whose sale is not stored waits in the folder; 40 days old, the sweep takes it.
  const std::string stuck = stage("sat/cfe-cancelamento_canc.xml", "zz-parado_canc.xml");
  setAge(stuck, 40 * kDay);
  const TDateTime stuckDate = dm_->getFileDate(stuck);

  dm_->doImportERP();

  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{501, 502, 503, 504, 506, 507, 508, 509, 510}));
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"doc05_env.xml"}));
  EXPECT_TRUE(exists(in_ + archiveMonthFolder(stuckDate) + "OLD/" + archiveDayFolder(stuckDate) + "/zz-parado_canc.xml"))
      << "the sweep ran";
  const auto messages = log();
  const auto at = std::find(messages.begin(), messages.end(), in_ + ": '31/02/2019' is not a valid date");
  ASSERT_NE(at, messages.end());
  ASSERT_LT(at + 2, messages.end());
  EXPECT_EQ(*(at + 1), "CurrentFileName: " + in_ + "doc05_env.xml");
  EXPECT_EQ(*(at + 2), "LocalErros: 8");

  // Once it is QtdeDias days old, the sweep moves it to OLD.
  setAge(in_ + "doc05_env.xml", 31 * kDay);
  const TDateTime date = dm_->getFileDate(in_ + "doc05_env.xml");
  dm_->doImportERP();
  EXPECT_TRUE(filesIn(in_).empty());
  EXPECT_TRUE(exists(in_ + archiveMonthFolder(date) + "OLD/" + archiveDayFolder(date) + "/doc05_env.xml"));
}

// Whatever the archive of a committed batch throws on its thread is that batch's logged error,
// never the end of the process: the rows are stored, the files wait in the folder, and the next
// cycle archives them without storing anything twice.
TEST_F(ImportCycle, AnArchiveThatThrowsIsLoggedAndTheNextCycleArchives) {
  struct Case {
    void (*hook)();
    const char* logged;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("archive gone"); }, "moveFileToBackup: archive gone"},
      {[] { throw 42; }, "moveFileToBackup: unknown error"},
  };
  const std::string doc = readFile(fixture("nfce/nfce400-autorizada_env.xml"));
  int number = 600;
  for (const Case& c : cases) {
    const std::string name = "doc" + std::to_string(++number) + "_env.xml";
    stageText(name, replaced(doc, "<nNF>1234</nNF>", "<nNF>" + std::to_string(number) + "</nNF>"));
    setArchiveStartHookForTesting(c.hook);
    dm_->doImportERP();
    setArchiveStartHookForTesting(nullptr);
    EXPECT_EQ(count("where TOFF_NUMERO_NOTA_PK = " + std::to_string(number)), 1);
    EXPECT_EQ(filesIn(in_), std::vector<std::string>{name});
    EXPECT_TRUE(contains(log(), c.logged)) << c.logged;

    dm_->doImportERP();
    EXPECT_TRUE(filesIn(in_).empty());
    EXPECT_TRUE(exists(in_ + "ExpFiscal/" + name));
    EXPECT_EQ(count("where TOFF_NUMERO_NOTA_PK = " + std::to_string(number)), 1);
  }
}

// When the connection itself is gone, the folder's scan ends there: every later file would
// fail the same way, so none is tried and the sweep waits for the next cycle.
TEST_F(ImportCycle, LostConnectionEndsTheFoldersScan) {
  dm_->FParametroSistema.QtdeDias = 30;
  // Any insert kills its own attachment, through a second connection.
  admin_.execute(
      "CREATE TRIGGER KILL_INSERTER FOR TOFF_EVENTO_NFCE BEFORE INSERT AS DECLARE ME INTEGER; BEGIN "
      "ME = CURRENT_CONNECTION; "
      "EXECUTE STATEMENT 'DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ' || :ME "
      "WITH AUTONOMOUS TRANSACTION ON EXTERNAL '" + db_->target() + "' AS USER '" + server_.user +
      "' PASSWORD '" + server_.password + "'; END");
  admin_.commit();
  struct DropTrigger {
    FirebirdSession& s;
    ~DropTrigger() {
      try {
        s.execute("DROP TRIGGER KILL_INSERTER");
        s.commit();
      } catch (...) {
      }
    }
  } drop{admin_};

  const std::string doc = readFile(fixture("nfce/nfce400-autorizada_env.xml"));
  std::vector<std::string> staged;
  for (int i = 1; i <= 5; ++i) {
    staged.push_back("doc0" + std::to_string(i) + "_env.xml");
    setAge(stageText(staged.back(), replaced(doc, "<nNF>1234</nNF>", "<nNF>" + std::to_string(500 + i) + "</nNF>")),
           3600);
  }
  const std::string oldCopy = in_ + "ExpFiscal/antigo_env.xml";
  writeFile(oldCopy, "<r/>");
  setAge(oldCopy, 40 * kDay);

  dm_->doImportERP();

  EXPECT_EQ(count(), 0);
  EXPECT_EQ(filesIn(in_), staged);
  EXPECT_TRUE(exists(oldCopy)) << "the sweep waits for the next cycle";
  std::vector<std::string> fileLines;
  for (const auto& m : log())
    if (m.rfind("CurrentFileName: ", 0) == 0) fileLines.push_back(m);
  EXPECT_EQ(fileLines.size(), 1u) << "no file after the lost connection was tried";
  EXPECT_TRUE(contains(log(), "LocalErros: 9"));
}

TEST_F(ImportCycle, FoldersAreScannedInTurnAndTheLastStaysCurrent) {
  const std::string second = dir_.path() + "second/";
  fs::create_directories(second);
  stage("nfce/nfce400-data-invalida_env.xml", "", in_);  // fails in the first folder
  stage("nfce/nfce400-autorizada_env.xml", "", in_);
  stage("nfce/nfce310-autorizada_env.xml", "", second);
  dm_->FDirList = {in_, second};
  dm_->doImportERP();
  EXPECT_EQ(dm_->FParametroSistema.PathRetornoERP, second);
  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{77, 1234}));
  EXPECT_TRUE(exists(second + "ExpFiscal/nfce310-autorizada_env.xml"));
  EXPECT_TRUE(exists(in_ + "ExpFiscal/nfce400-autorizada_env.xml"));
}

// A folder of the list that is not there (a drive not mounted, a typing error in Folders.txt) is
// said in the log, as an error, instead of passing as a folder with nothing to import; the
// folders after it are imported all the same.
TEST_F(ImportCycle, AMissingFolderIsSaidAndTheNextOneImported) {
  const std::string missing = dir_.path() + "not-there/";
  const std::string file = dir_.path() + "a-file/";
  writeFile(dir_.path() + "a-file", "not a folder");
  stage("nfce/nfce400-autorizada_env.xml", "", in_);
  dm_->FDirList = {missing, file, in_};
  const uint64_t errorsBefore = loggedErrorCount();
  dm_->doImportERP();
  EXPECT_TRUE(logged("Pasta de integração não encontrada: " + missing)) << testing::PrintToString(log());
  EXPECT_TRUE(logged("Pasta de integração não encontrada: " + file)) << testing::PrintToString(log());
  EXPECT_EQ(loggedErrorCount() - errorsBefore, 2u);
  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{1234}));
  EXPECT_FALSE(exists(missing)) << "nothing is created in its place";
}

TEST_F(ImportCycle, NothingHappensWhenSwitchedOffOrNotConnected) {
  stage("nfce/nfce400-autorizada_env.xml");
  dm_->FParametroSistema.ImportaXMLAtivo = 0;
  dm_->doImportERP();
  dm_->FParametroSistema.ImportaXMLAtivo = 1;
  dm_->FParametroSistema.FirebirdBanco = server_.dbdir + "/does-not-exist.gdb";
  dm_->doImportERP();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"nfce400-autorizada_env.xml"}));
  EXPECT_TRUE(contains(log(), "Não conectou no DBSRV"));
}

