// The import's batches on both back offices: several files share one transaction, each behind a
// savepoint of its own. A refused insert undoes that file alone (the others of its batch are
// stored and archived), a refused commit archives nothing of its batch (every file is stored by
// the next cycle), and a document that comes twice in one batch is stored once.
//
// The refusals are the database's own: a trigger refuses the insert of a chosen document, or the
// commit of a transaction that holds it (Firebird: a trigger on transaction commit; PostgreSQL, the
// Oracle stand-in: a deferred constraint trigger), once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "backend_fixture.h"
#include "import_fixture.h"

using namespace integrador;

namespace {

using erptest::Backend;

class ImportBatches : public erptest::BackendImportTest {
 protected:
  void SetUp() override { openBackend(false); }

  void refuseInsertOf(int number) {
    const std::string n = std::to_string(number);
    if (GetParam() == Backend::Firebird) {
      admin_->execute("CREATE EXCEPTION E_REFUSED 'insert refused'");
      admin_->commit();
      admin_->execute("CREATE TRIGGER REFUSE_INSERT FOR TOFF_EVENTO_NFCE BEFORE INSERT AS BEGIN "
                      "IF (NEW.TOFF_NUMERO_NOTA_PK = " + n + ") THEN EXCEPTION E_REFUSED; END");
      admin_->commit();
    } else {
      testsupport::runPsql(postgresServer_, postgres_->name(),
                           "CREATE FUNCTION refuse_insert() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF NEW.toff_numero_nota_pk = " + n + " THEN RAISE EXCEPTION 'insert refused'; END IF; "
                           "RETURN NEW; END $$; "
                           "CREATE TRIGGER refuse_insert BEFORE INSERT ON TOFF_EVENTO_NFCE FOR EACH ROW "
                           "EXECUTE FUNCTION refuse_insert()");
    }
  }

  // The first commit of a transaction holding NFC-e `number` is refused.
  void refuseCommitHolding(int number) {
    const std::string n = std::to_string(number);
    if (GetParam() == Backend::Firebird) {
      admin_->execute("CREATE GENERATOR G_REFUSE");
      admin_->execute("CREATE EXCEPTION E_COMMIT_REFUSED 'commit refused'");
      admin_->commit();
      admin_->execute("CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                      "IF (EXISTS(SELECT 1 FROM TOFF_EVENTO_NFCE WHERE TOFF_NUMERO_NOTA_PK = " + n + ")) THEN "
                      "IF (GEN_ID(G_REFUSE, 1) = 1) THEN EXCEPTION E_COMMIT_REFUSED; END");
      admin_->commit();
    } else {
      testsupport::runPsql(postgresServer_, postgres_->name(),
                           "CREATE SEQUENCE refuse_once; "
                           "CREATE FUNCTION refuse_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF nextval('refuse_once') = 1 THEN RAISE EXCEPTION 'commit refused'; END IF; "
                           "RETURN NULL; END $$; "
                           "CREATE CONSTRAINT TRIGGER refuse_commit AFTER INSERT ON TOFF_EVENTO_NFCE "
                           "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.toff_numero_nota_pk = " + n +
                               ") EXECUTE FUNCTION refuse_commit()");
    }
  }

  // The archive of a file dated 17 May 2024: its day folder and its export copy.
  bool archived(const std::string& name) {
    const std::string day = in_ + "202405/17/" + name;
    const std::string copy = in_ + "ExpFiscal/" + name;
    return std::filesystem::exists(day) && std::filesystem::file_size(copy) == std::filesystem::file_size(day);
  }

  int sqlErrorLines() {
    int n = 0;
    for (const auto& m : dir_.logMessages()) n += m.rfind("SQL ERRO>", 0) == 0 ? 1 : 0;
    return n;
  }

};

TEST_P(ImportBatches, ARefusedInsertLeavesItsFileAloneAndTheBatchGoesOn) {
  const auto names = stageNumbered({501, 502, 503});
  refuseInsertOf(502);

  dm_.doImportERP();

  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{501, 503}));
  EXPECT_EQ(erptest::filesIn(in_), std::vector<std::string>{names[1]});
  EXPECT_TRUE(archived(names[0]));
  EXPECT_TRUE(archived(names[2]));
  EXPECT_FALSE(std::filesystem::exists(in_ + "ExpFiscal/" + names[1]));
  EXPECT_EQ(sqlErrorLines(), 1) << dir_.logBytes();
  const auto log = dir_.logMessages();
  EXPECT_TRUE(erptest::contains(log, "CurrentFileName: " + in_ + names[1])) << dir_.logBytes();
  EXPECT_TRUE(erptest::contains(log, "LocalErros: 9"));
}

// A voiding of numbers 101 to 105 whose third row is refused: none of its rows stays, its file
// waits, and the documents around it in the batch are stored.
TEST_P(ImportBatches, AFileOfSeveralRowsIsUndoneWhole) {
  const auto names = stageNumbered({501, 502});
  const std::string interval = "00120003PDV-SERIAL-000000001_procInutNFe.xml";
  testsupport::writeFile(in_ + interval, testsupport::readFile(erptest::fixture("inut/" + interval)));
  refuseInsertOf(103);

  dm_.doImportERP();

  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{501, 502}));
  EXPECT_EQ(erptest::filesIn(in_), std::vector<std::string>{interval});
  EXPECT_TRUE(erptest::contains(dir_.logMessages(), "LocalErros: 21")) << dir_.logBytes();
}

TEST_P(ImportBatches, ARefusedCommitArchivesNothingAndTheNextCycleStoresEverything) {
  const auto names = stageNumbered({501, 502, 503});
  refuseCommitHolding(503);

  dm_.doImportERP();

  EXPECT_TRUE(storedNumbers().empty());
  EXPECT_EQ(erptest::filesIn(in_), names);
  EXPECT_TRUE(erptest::filesIn(in_ + "ExpFiscal/").empty()) << "no copy, not even a temporary one";
  bool logged = false;
  for (const auto& m : dir_.logMessages())
    logged |= m.rfind("Falha ao confirmar o lote de 3 arquivo(s) de " + in_ + ": ", 0) == 0;
  EXPECT_TRUE(logged) << dir_.logBytes();

  dm_.doImportERP();

  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{501, 502, 503}));
  EXPECT_TRUE(erptest::filesIn(in_).empty());
  for (const auto& name : names) EXPECT_TRUE(archived(name)) << name;
}

// With batches of two files, the refused commit of the second batch keeps its two files; the
// first batch and the last stay stored and archived.
TEST_P(ImportBatches, OnlyTheBatchWhoseCommitWasRefusedWaits) {
  dm_.FImportBatchLimits.files = 2;
  const auto names = stageNumbered({501, 502, 503, 504, 505});
  refuseCommitHolding(503);

  dm_.doImportERP();

  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{501, 502, 505}));
  EXPECT_EQ(erptest::filesIn(in_), (std::vector<std::string>{names[2], names[3]}));
}

TEST_P(ImportBatches, TwoFilesOfOneDocumentInOneBatchStoreOneRow) {
  const auto names = stageNumbered({501, 501});

  dm_.doImportERP();

  EXPECT_EQ(storedNumbers(), std::vector<int32_t>{501});
  EXPECT_TRUE(erptest::filesIn(in_).empty());
  EXPECT_TRUE(archived(names[0]));
  EXPECT_TRUE(archived(names[1]));
  EXPECT_EQ(sqlErrorLines(), 0) << dir_.logBytes();
}

// A committed batch is archived while the next one is imported: with batches of two files, a
// file of the first batch whose move fails is logged and stays, the files of every batch are
// archived, and all of it is done when the cycle ends.
TEST_P(ImportBatches, EveryBatchIsArchivedByTheEndOfTheCycleAndItsFailuresLogged) {
  dm_.FImportBatchLimits.files = 2;
  const auto names = stageNumbered({501, 502, 503, 504, 505});
  std::filesystem::create_directories(in_ + "202405/17/" + names[1]);  // a folder where its archive goes

  dm_.doImportERP();

  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{501, 502, 503, 504, 505}));
  EXPECT_EQ(erptest::filesIn(in_), std::vector<std::string>{names[1]});
  for (const size_t i : {0, 2, 3, 4}) EXPECT_TRUE(archived(names[i])) << names[i];
  int failures = 0;
  for (const auto& m : dir_.logMessages())
    failures += m.rfind("moveFileToBackup: cannot move " + in_ + names[1] + " to ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(failures, 1) << dir_.logBytes();
}

// Sales stored several to a request, or each alone, leave the same rows, archive the same files
// and log the same lines, whatever comes between them: a refused insert, a second file of one
// document, a cancellation right after its sale, an unreadable file, a file of another kind.
TEST_P(ImportBatches, SalesStoredTogetherOrAloneGiveTheSameRowsFilesAndLog) {
  refuseInsertOf(507);
  struct Outcome {
    std::vector<std::string> rows, left, archived, erro, log;
  };
  const auto run = [&](size_t rowsPerRequest) {
    for (const char* table : {"TOFF_EVENTO_NFCE", "TOFF_EVENTO_SAT"}) admin_->execute(std::string("delete from ") + table);
    admin_->commit();
    std::filesystem::remove_all(in_);
    std::filesystem::create_directories(in_);
    std::vector<int> numbers;
    for (int n = 501; n <= 540; ++n) numbers.push_back(n);
    numbers.push_back(520);
    stageNumbered(numbers);
    const auto put = [&](const std::string& name, const std::string& text) {
      testsupport::writeFile(in_ + name, text);
      erptest::setLocalTime(in_ + name, 2024, 5, 17);
    };
    put("doc05a_env.xml", testsupport::readFile(erptest::fixture("nfce/nfce400-autorizada_env.xml")));
    put("doc05b_evt.xml", testsupport::readFile(erptest::fixture("evento/cancelamento-nfce400_evt.xml")));
    put("doc05c_env.xml", "<NFe><infNFe>cortado");
    put("doc07_falha_env.xml", "<NFe><infNFe>cortado");  // right after the refused sale
    put("doc05d_env.xml", testsupport::readFile(erptest::fixture("sat/cfe-venda_env.xml")));
    dm_.FImportBatchLimits.rowsPerRequest = rowsPerRequest;
    const size_t logged = dir_.logMessages().size();

    dm_.doImportERP();

    Outcome o;
    for (auto q = admin_->openQuery("select * from TOFF_EVENTO_NFCE order by TOFF_NUMERO_NOTA_PK, TOFF_STATUS_SEFAZ_PK");
         !q->eof(); q->next()) {
      std::string row;
      for (const char* c : {"CHAVE_ACESSO", "NUMERO_NOTA_PK", "SERIE_NOTA_PK", "JUSTIFICATIVA", "MOTIVO", "PROTOCOLO",
                            "PROTOCOLO_TIME", "SERIAL_VECF_PK", "CAIXA", "UNIDADE_FK_PK", "DATA", "HORA",
                            "NUMERO_MAQUINA", "INTEGRADO", "STATUS_SEFAZ_PK", "CODIGO_UF", "MES", "ANO", "MODELO",
                            "DIG_CONTROLE", "NUMERO_ALEATORIO", "VERSAO_XML", "COO"})
        row += q->asString(std::string("TOFF_") + c) + "|";
      o.rows.push_back(row);
    }
    o.rows.push_back("SAT rows: " + std::to_string(admin_->openQuery("select count(1) N from TOFF_EVENTO_SAT")->asInteger("N")));
    admin_->rollback();
    o.left = erptest::filesIn(in_);
    o.archived = erptest::filesIn(in_ + "202405/17/");
    o.erro = erptest::filesIn(in_ + "202405ERRO/17/");
    const std::vector<std::string> log = dir_.logMessages();
    o.log.assign(log.begin() + static_cast<long>(logged), log.end());
    return o;
  };

  const Outcome alone = run(1);
  const Outcome together = run(16);
  EXPECT_EQ(together.rows, alone.rows);
  EXPECT_EQ(together.left, alone.left);
  EXPECT_EQ(together.archived, alone.archived);
  EXPECT_EQ(together.erro, alone.erro);
  EXPECT_EQ(together.log, alone.log);
  // What both give: every sale but the refused one, the cancellation, the CF-e; the refused sale
  // waits, the unreadable file is in ERRO.
  EXPECT_EQ(alone.rows.size(), 40u + 1u + 1u);
  EXPECT_EQ(alone.rows.back(), "SAT rows: 1");
  EXPECT_EQ(alone.left, std::vector<std::string>{"doc07_env.xml"});
  EXPECT_EQ(alone.erro, (std::vector<std::string>{"doc05c_env.xml", "doc07_falha_env.xml"}));
  EXPECT_EQ(alone.archived.size(), 41u + 2u);
  EXPECT_TRUE(erptest::contains(alone.log, "CurrentFileName: " + in_ + "doc07_env.xml")) << dir_.logBytes();
}

INSTANTIATE_TEST_SUITE_P(, ImportBatches, ::testing::Values(Backend::Firebird, Backend::Oracle), erptest::backendName);

}  // namespace
