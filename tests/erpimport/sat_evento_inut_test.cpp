// SAT sales and cancellations, NFC-e cancellation events and number voidings imported end to
// end through doImportERP against the real Firebird server.
#include <ostream>

#include "erpimport/archive.h"
#include "import_fixture.h"
#include "support/stored_rows.h"

using namespace integrador;
using erptest::filesIn;
using erptest::fixture;
using erptest::replaced;
using testsupport::exists;
using testsupport::readFile;

namespace {

// Access keys follow the standard 44-digit layout. In kNfceKey, 35 is the state, 1905 the year and
// month, 65 the model, 001 the series, and 000001234 the number. Then come tpEmis 1, the random
// code 12345678 and the check digit 4.
const std::string kSaleKey = "35240512345678000190599000123450456781234562";
const std::string kCancelKey = "35240512345678000190599000123450456796543213";
const std::string kNfceKey = "35190512345678000190650010000012341123456784";
// The segment after the ID carries the point of sale. "0012" gives unit 12, "0003" gives till 3,
// and the next 20 characters give the serial. The suffix (_inut, _procInutNFe) picks the reader.
const std::string kSingleWithPdv = "ID35191234567800019065001000000101000000101_00120003PDV-SERIAL-000000001_inut.xml";
// The serial "PDV" is shorter than 20 characters, so the point of sale cannot be taken from this
// name.
const std::string kSingleShort = "ID35191234567800019065001000000102000000102_00120003PDV_inut.xml";
const std::string kInterval = "00120003PDV-SERIAL-000000001_procInutNFe.xml";

class SatImport : public erptest::ImportTest {};
class EventImport : public erptest::ImportTest {};
// The point of sale that CNPJ 12345678000190 used for series 1, model 65 on 14/05/2019.
void addPdvEvent(FirebirdSession& admin, const std::string& table = "TOFF_PDV_EVENTOS_WS") {
  // The column prefix is the table name's first five characters: "TOFF_" for TOFF_PDV_EVENTOS_WS
  // and "TFIS_" for TFIS_PDV_EVENTOS. The date literal is day.month.year.
  const std::string p = table.substr(0, 5);
  admin.execute("insert into " + table + " (" + p + "CNPJ, " + p + "MOVIMENTO, " + p + "NFE_SERIE, " + p +
                "NFE_MODELO, " + p + "UNIDADE, " + p + "SERIAL_VIRTUAL, " + p +
                "CAIXA) values ('12345678000190', '14.05.2019', 1, 65, 21, 'PDV-VIRTUAL-21', 7)");
  // The row is committed before any import runs, so it is visible beyond this session's open
  // transaction.
  admin.commit();
}

class VoidingImport : public erptest::ImportTest {};

struct PrefixCase {
  // The OraclePrefixo value given to the importer.
  int prefixo;
  const char* events;  // prefix of the event tables written and read
  const char* pdv;     // the PDV events table read
};

// gtest calls this to name a parameter in test output instead of dumping the struct's bytes.
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << "OraclePrefixo " << c.prefixo; }

class PrefixVariants : public erptest::ImportTest, public ::testing::WithParamInterface<PrefixCase> {};

}  // namespace

TEST_F(SatImport, SaleThenItsCancellationGiveRowsAAndC) {
  stage("sat/cfe-venda_env.xml");
  dm_->doImportERP();
  stage("sat/cfe-cancelamento_canc.xml");
  dm_->doImportERP();

  // The sale is archived under ExpFiscal. The cancellation goes to a year-month/day folder,
  // 202405/17, matching the sale day 17/05/2024.
  EXPECT_TRUE(filesIn(in_).empty());
  EXPECT_TRUE(exists(in_ + "ExpFiscal/cfe-venda_env.xml"));
  EXPECT_TRUE(exists(in_ + "202405/17/cfe-cancelamento_canc.xml"));
  const auto q = admin_.openQuery("select * from TOFF_EVENTO_SAT order by TOFF_OPERACAO_PK");
  RCFe sale;
  sale.Operacao = "A";
  sale.Unidade = 12;
  sale.Serial = "ABC123" + std::string(14, ' ');  // a CHAR(20) column
  sale.Coo = 4567;
  sale.Data = makeDate(2024, 5, 17);
  sale.Hora = "09:30:15";
  sale.Chave = kSaleKey;
  sale.Numero = 45678;
  sale.Sat = "900012345";
  testsupport::expectStoredSat(*q, sale);
  // Ordering by TOFF_OPERACAO_PK puts A before C, so the sale row comes first.
  q->next();
  // The cancellation: the sale's point of sale, coupon and day; its own time, key and number.
  RCFe cancel = sale;
  cancel.Operacao = "C";
  cancel.Hora = "10:15:00";
  cancel.Chave = kCancelKey;
  cancel.Numero = 45679;
  testsupport::expectStoredSat(*q, cancel);
  q->next();
  EXPECT_TRUE(q->eof());
}

TEST_F(SatImport, CancellationBeforeItsSaleWaitsForIt) {
  stage("sat/cfe-cancelamento_canc.xml");
  dm_->doImportERP();
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"cfe-cancelamento_canc.xml"}));
  EXPECT_EQ(count("", "TOFF_EVENTO_SAT"), 0);
  // rfind with position 0 is a prefix test: waiting is not an error, so no step code is logged.
  for (const auto& m : log()) EXPECT_NE(m.rfind("LocalErros: ", 0), 0u) << m;

  stage("sat/cfe-venda_env.xml");
  // Whether the cancellation goes in the same run depends on the folder listing order. The second
  // run covers both orders, so the test does not rely on either.
  dm_->doImportERP();  // the sale is stored; the cancellation too when the folder lists it after
  EXPECT_EQ(count("where TOFF_OPERACAO_PK = 'A'", "TOFF_EVENTO_SAT"), 1);
  dm_->doImportERP();
  EXPECT_EQ(count("where TOFF_OPERACAO_PK = 'C'", "TOFF_EVENTO_SAT"), 1);
  EXPECT_TRUE(filesIn(in_).empty());
}

TEST_F(SatImport, WrappedCancellationAndWhatABadSaleLeaves) {
  stage("sat/cfe-venda-envelopada_env.xml");
  dm_->doImportERP();
  ASSERT_EQ(count("", "TOFF_EVENTO_SAT"), 1);
  const std::string cancel = readFile(fixture("sat/cfe-cancelamento_canc.xml"));
  // The cancellation is wrapped in envCFeCanc to reach the reader's wrapped path.
  const std::string wrapped = replaced(replaced(cancel, "<CFeCanc>", "<envCFeCanc><CFeCanc>"), "</CFeCanc>",
                                       "</CFeCanc></envCFeCanc>");
  // Wrapped without nCFe: read without the prefix, so it finds no sale key and waits.
  stageText("sem-ncfe_canc.xml", replaced(wrapped, "<nCFe>045679</nCFe>", ""));
  dm_->doImportERP();
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"sem-ncfe_canc.xml"}));
  // Staged under an _evt name, the wrapped cancellation with its nCFe is still stored as a SAT
  // cancellation, as the count of C rows with number 45679 shows.
  stageText("envelopada_evt.xml", wrapped);
  stage("sat/cfe-sem-marcadores_env.xml");
  dm_->doImportERP();
  EXPECT_EQ(count("where TOFF_OPERACAO_PK = 'C' and TOFF_NUMERO_NOTA = 45679", "TOFF_EVENTO_SAT"), 1);
  // A sale whose infCpl lacks the markers fails its conversion and stays, logged with "12".
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"cfe-sem-marcadores_env.xml", "sem-ncfe_canc.xml"}));
  EXPECT_TRUE(logged("CurrentFileName: " + in_ + "cfe-sem-marcadores_env.xml"));
  EXPECT_TRUE(logged("LocalErros: 12"));
}

TEST_F(EventImport, NfceThenItsCancellationEventGiveRows100And135) {
  stage("nfce/nfce400-autorizada_env.xml");
  dm_->doImportERP();
  stage("evento/cancelamento-nfce400_evt.xml");
  dm_->doImportERP();

  EXPECT_TRUE(filesIn(in_).empty());
  EXPECT_TRUE(exists(in_ + "ExpFiscal/cancelamento-nfce400_evt.xml"));
  const auto q = admin_.openQuery("select * from TOFF_EVENTO_NFCE where TOFF_STATUS_SEFAZ_PK = 135");
  RNFCe event;
  event.Status = 135;
  event.Chave = kNfceKey;
  event.Numero = 1234;
  event.Serie = 1;
  event.Justificativa = "Cliente desistiu da compra no caixa";
  // Motivo is empty in the record; the count below checks that the column is null.
  event.Motivo = "";  // stored as null
  event.Protocolo = "135190000130000";
  event.ProtocoloTime = makeDateTime(2019, 5, 14, 11, 0, 5);
  event.Serial = "PDV0001";
  event.Caixa = 3;
  event.Unidade = 12;
  event.Data = makeDate(2019, 5, 14);
  event.Hora = "11:00:05";
  event.CodigoUF = 35;
  event.Mes = 5;
  event.Ano = 19;
  event.Modelo = 65;
  event.Digito = 4;
  event.Aleatorio = 12345678;
  event.Versao = "4.00";
  // The expected COO equals the key's random code, 12345678.
  event.Coo = 12345678;
  testsupport::expectStoredNFCe(*q, event);
  EXPECT_EQ(count("where TOFF_STATUS_SEFAZ_PK = 135 and TOFF_MOTIVO is null"), 1);

  // The key now has rows 100 and 135: the same event again finds its row and adds nothing.
  stage("evento/cancelamento-nfce400_evt.xml");
  dm_->doImportERP();
  // The rerun is idempotent: rows 100 and 135 remain, the event is archived again, and no third
  // row appears.
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(filesIn(in_).empty());
}

TEST_F(EventImport, EventWithoutItsNfceWaitsAndABrokenOneStays) {
  stage("evento/cancelamento-nfce400_evt.xml");
  dm_->doImportERP();
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"cancelamento-nfce400_evt.xml"}));
  EXPECT_EQ(count(), 0);
  for (const auto& m : log()) EXPECT_NE(m.rfind("LocalErros: ", 0), 0u) << m;

  // With the authorised row there, an event without cStat fails its reader ("8") and stays.
  ::unlink((in_ + "cancelamento-nfce400_evt.xml").c_str());
  stage("nfce/nfce400-autorizada_env.xml");
  dm_->doImportERP();
  const std::string event = readFile(fixture("evento/cancelamento-nfce400_evt.xml"));
  stageText("sem-cstat_evt.xml", replaced(event, "<cStat>135</cStat>", ""));
  dm_->doImportERP();
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"sem-cstat_evt.xml"}));
  EXPECT_TRUE(logged("CurrentFileName: " + in_ + "sem-cstat_evt.xml"));
  EXPECT_TRUE(logged("LocalErros: 8"));
  // Only the authorised row exists: the broken event added nothing.
  EXPECT_EQ(count(), 1);
}

TEST_F(VoidingImport, SingleNumberWithThePointOfSaleInItsName) {
  stage("inut/" + kSingleWithPdv);
  dm_->doImportERP();
  EXPECT_TRUE(filesIn(in_).empty());
  const auto q = admin_.openQuery("select * from TOFF_EVENTO_NFCE");
  RNFCe voided;
  voided.Status = 102;
  voided.Unidade = 12;
  voided.Caixa = 3;
  voided.Serial = "PDV-SERIAL-000000001";
  voided.Serie = 1;
  // The number and series come from the voided range.
  voided.Numero = 101;
  voided.Protocolo = "135190000140000";
  voided.Chave = "135190000140000";  // a voided number has no access key: the protocol
  // Data and Hora match the protocol time, 2019-05-14 12:00:00.
  voided.ProtocoloTime = makeDateTime(2019, 5, 14, 12, 0, 0);
  voided.Data = makeDate(2019, 5, 14);
  voided.Hora = "12:00:00";
  voided.CodigoUF = 35;
  voided.Mes = 5;
  voided.Ano = 19;
  voided.Modelo = 65;
  voided.Justificativa = "Falha no PDV COO:000123 caixa 2";
  voided.Motivo = "Inutilizacao de numero homologado";
  voided.Coo = 123;  // the COO named by the justification
  testsupport::expectStoredNFCe(*q, voided);
}

TEST_F(VoidingImport, ShortNameAsksThePdvEventsAndWaitsWhenTheyDoNotKnow) {
  // Status 563 counts as 102; the name's serial is too short: the PDV events are asked.
  stage("inut/" + kSingleShort);
  dm_->doImportERP();
  // With no PDV event for the CNPJ, series, model and day, the point of sale is unknown. The
  // status becomes 0, so the file waits without a row.
  EXPECT_EQ(filesIn(in_), std::vector<std::string>{kSingleShort}) << "unknown point of sale: status 0";
  EXPECT_EQ(count(), 0);

  addPdvEvent(admin_);
  dm_->doImportERP();
  EXPECT_TRUE(filesIn(in_).empty());
  // After the PDV event is added, the unit (21), till (7) and virtual serial come from it. The
  // stored status is 102, although the file's status is 563. COO is '0' because this justification
  // names no COO.
  EXPECT_EQ(count("where TOFF_NUMERO_NOTA_PK = 102 and TOFF_STATUS_SEFAZ_PK = 102 and TOFF_UNIDADE_FK_PK = 21 and "
                  "TOFF_CAIXA = 7 and TOFF_SERIAL_VECF_PK = 'PDV-VIRTUAL-21' and TOFF_COO = '0' and "
                  "TOFF_MOTIVO = 'Rejeicao: Duplicidade de inutilizacao'"),
            1);
}

TEST_F(VoidingImport, VoidingStatusesOtherThanHomologatedAreArchivedWithoutARow) {
  const std::string doc = readFile(fixture("inut/" + kSingleWithPdv));
  stageText("ID35191234567800019065001000000201000000201_00120003PDV-SERIAL-000000001_inut.xml",
            replaced(doc, "<cStat>102</cStat>", "<cStat>241</cStat>"));
  // Status 241 and a missing cStat are both archived without a row. Of the three files, only the
  // bad COO stays.
  stageText("ID35191234567800019065001000000301000000301_00120003PDV-SERIAL-000000001_inut.xml",
            replaced(doc, "<cStat>102</cStat>", ""));
  // A "COO:" followed by no number is a plain conversion error: the file stays ("8").
  stageText("ID35191234567800019065001000000401000000401_00120003PDV-SERIAL-000000001_inut.xml",
            replaced(doc, "COO:000123", "COO:12A456"));
  dm_->doImportERP();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(filesIn(in_),
            std::vector<std::string>{"ID35191234567800019065001000000401000000401_00120003PDV-SERIAL-000000001_inut.xml"});
  EXPECT_TRUE(logged("LocalErros: 8"));
  // The logged conversion message is prefixed with the import folder path.
  EXPECT_TRUE(logged(in_ + ": '12A456' is not a valid integer value"));
}

TEST_F(VoidingImport, IntervalGivesOneRowPerNumber) {
  stage("inut/" + kInterval);
  dm_->doImportERP();
  EXPECT_TRUE(filesIn(in_).empty());
  // The interval 101 to 105 gives one row per number, and all rows share one protocol as their
  // key.
  EXPECT_EQ(storedNumbers(), (std::vector<int32_t>{101, 102, 103, 104, 105}));
  EXPECT_EQ(count("where TOFF_COO = '1' and TOFF_CHAVE_ACESSO = '135190000140000' and TOFF_STATUS_SEFAZ_PK = 102 and "
                  "TOFF_UNIDADE_FK_PK = 12 and TOFF_CAIXA = 3 and TOFF_SERIAL_VECF_PK = 'PDV-SERIAL-000000001' and "
                  "TOFF_JUSTIFICATIVA = 'Sequencia perdida no PDV'"),
            5);
  // Again: nothing twice.
  stage("inut/" + kInterval);
  dm_->doImportERP();
  // A second import of the same interval finds its rows and adds none.
  EXPECT_EQ(count(), 5);
}

TEST_F(VoidingImport, IntervalFailuresLeaveTheFileAndOtherStatusesStoreNothing) {
  const std::string doc = readFile(fixture("inut/" + kInterval));
  // nNFFin occurs twice in the fixture. The first call edits the first occurrence and the second
  // call edits the next one; if there were only one, the second call would fail its expectation.
  auto withFinal = [&](const std::string& last) {
    return replaced(replaced(doc, "<nNFFin>105</nNFFin>", "<nNFFin>" + last + "</nNFFin>"),
                    "<nNFFin>105</nNFFin>", "<nNFFin>" + last + "</nNFFin>");
  };
  // A final number of 100 is below the initial 101, so the interval is invalid and the file stays.
  stageText("00120003PDV-SERIAL-000000001_a_procInutNFe.xml", withFinal("100"));
  // 900000 - 101 + 1 = 899900 numbers, over the 100000 limit, so the file stays.
  stageText("00120003PDV-SERIAL-000000001_b_procInutNFe.xml", withFinal("900000"));
  // Statuses 241 and none (the next file) are archived, and no row is stored.
  stageText("00120003PDV-SERIAL-000000001_c_procInutNFe.xml", replaced(doc, "<cStat>102</cStat>", "<cStat>241</cStat>"));
  stageText("00120003PDV-SERIAL-000000001_d_procInutNFe.xml", replaced(doc, "<cStat>102</cStat>", ""));
  stageText("curto_procInutNFe.xml", doc);  // no point of sale in the name nor in the PDV events
  dm_->doImportERP();

  EXPECT_EQ(count(), 0);
  EXPECT_EQ(filesIn(in_), (std::vector<std::string>{"00120003PDV-SERIAL-000000001_a_procInutNFe.xml",
                                                    "00120003PDV-SERIAL-000000001_b_procInutNFe.xml",
                                                    "curto_procInutNFe.xml"}));
  EXPECT_TRUE(logged("Falha na inutilização por intervalo: intervalo de inutilização inválido: nNFFin 100 menor que "
                     "nNFIni 101"));
  EXPECT_TRUE(logged("Falha na inutilização por intervalo: intervalo de inutilização de 899900 números (101 a 900000) "
                     "acima do limite de 100000"));
  // Besides the two interval messages, the step code 21 is logged.
  EXPECT_TRUE(logged("LocalErros: 21"));
}

// OraclePrefixo decides the tables every statement names, the readers' queries included.
TEST_P(PrefixVariants, NameTheirTables) {
  const PrefixCase& c = GetParam();
  // The prefix is set before anything is staged, so both import runs use it.
  dm_->FParametroSistema.OraclePrefixo = c.prefixo;
  // The PDV event goes into the table this prefix reads. The short-named voiding can resolve only
  // through that table, which is why it ends up with unit 21.
  addPdvEvent(admin_, c.pdv);
  stage("nfce/nfce400-autorizada_env.xml");
  stage("sat/cfe-venda_env.xml");
  dm_->doImportERP();
  stage("evento/cancelamento-nfce400_evt.xml");
  stage("sat/cfe-cancelamento_canc.xml");
  stage("inut/" + kSingleShort);
  // The second run needs the first run's rows: the cancellations look up their stored sale and
  // NFC-e.
  dm_->doImportERP();
  const std::string p = c.events;
  EXPECT_TRUE(filesIn(in_).empty());
  EXPECT_EQ(count("where " + p + "STATUS_SEFAZ_PK = 100", p + "EVENTO_NFCE"), 1);
  EXPECT_EQ(count("where " + p + "STATUS_SEFAZ_PK = 135", p + "EVENTO_NFCE"), 1);
  EXPECT_EQ(count("where " + p + "STATUS_SEFAZ_PK = 102 and " + p + "UNIDADE_FK_PK = 21", p + "EVENTO_NFCE"), 1);
  EXPECT_EQ(count("", p + "EVENTO_SAT"), 2);
}

// Prefix 0 names the TOFF_ tables. Prefixes 1 and 2 both name the TFIS_ tables and the
// TFIS_PDV_EVENTOS table.
INSTANTIATE_TEST_SUITE_P(OraclePrefixo, PrefixVariants,
                         ::testing::Values(PrefixCase{0, "TOFF_", "TOFF_PDV_EVENTOS_WS"},
                                           PrefixCase{1, "TFIS_", "TFIS_PDV_EVENTOS"},
                                           PrefixCase{2, "TFIS_", "TFIS_PDV_EVENTOS"}));
