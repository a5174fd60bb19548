// The NFC-e reader on our fixtures and on edited copies of them.
#include <gtest/gtest.h>

#include <functional>

#include "common/conversions.h"
#include "erp_test_support.h"
#include "support/stored_rows.h"

using erptest::fixture;
using erptest::Integrator;
using integrador::makeDate;
using integrador::makeDateTime;
using integrador::RNFCe;
using testsupport::readFile;

namespace {

// Only the first occurrence of from is replaced; a pattern that is not found records a non-fatal
// failure naming it and the text comes back unedited, so a stale pattern shows up as its own
// failure.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// The four observation entries of the 4.00 fixture, held as one block so a case can drop all of
// them at once. The reader takes them by position: unit, serial, till, then movement day.
const std::string kObs400 =
    "      <obsCont xCampo=\"UNIDADE\"><xTexto>12</xTexto></obsCont>\n"
    "      <obsCont xCampo=\"SERIAL\"><xTexto>PDV0001</xTexto></obsCont>\n"
    "      <obsCont xCampo=\"CAIXA\"><xTexto>3</xTexto></obsCont>\n"
    "      <obsCont xCampo=\"MOVIMENTO\"><xTexto>14/05/2019</xTexto></obsCont>\n";

}  // namespace

// Justificativa is set beforehand so that the whole-row comparison also covers a field that holds
// a value before the call.
TEST(ReadNFCe, AuthorisedLayout400FillsEveryField) {
  Integrator dm;
  ASSERT_TRUE(dm->loadXMLFile(fixture("nfce/nfce400-autorizada_env.xml")));
  RNFCe r;
  r.Justificativa = "old";
  dm->readNFCe(r);
  EXPECT_EQ(r, erptest::authorisedSampleRow());
}

// The other layouts of the fixtures, each with the fields that tell it apart.
TEST(ReadNFCe, EachLayoutFillsItsOwnFields) {
  // Each case carries its own check callback because the layouts differ in which fields tell them
  // apart. The loop runs the callback under SCOPED_TRACE, so a failed check names its fixture.
  const struct Case {
    const char* fixture;
    std::function<void(const RNFCe&)> check;
  } cases[] = {
      // Layout 3.10: the first observation is skipped; dhEmi's offset plays no part.
      {"nfce/nfce310-autorizada_env.xml",
       [](const RNFCe& r) {
         // In 3.10 the first observation text is skipped, so the unit still comes from the text
         // that follows it.
         EXPECT_EQ(r.Unidade, 12);
         EXPECT_EQ(r.Serial, "PDV0002");
         EXPECT_EQ(r.Caixa, 4);
         EXPECT_EQ(r.Data, makeDate(2019, 12, 31));
         EXPECT_EQ(r.Versao, "3.10");
         // Mes and Ano come from the local part of dhEmi, with a two-digit year:
         // 2019-12-31T23:30:00 gives 12 and 19. The offset is not applied, so the time stays
         // 23:30:00.
         EXPECT_EQ(r.Mes, 12);
         EXPECT_EQ(r.Ano, 19);
         EXPECT_EQ(r.Hora, "23:30:00");
         EXPECT_EQ(r.Status, 100);
       }},
      // A protocol nested in a status answer is read with its prefix when its key is there.
      {"nfce/nfce400-protocolo-aninhado_env.xml",
       [](const RNFCe& r) {
         // A nested protocol is read with its prefix only because its chNFe is present. The next
         // test removes that chNFe.
         EXPECT_EQ(r.Status, 100);
         EXPECT_EQ(r.Protocolo, "135190000123999");
         EXPECT_EQ(r.Chave, "35190512345678000190650010000012351112233441");
       }},
      // A denied document is read completely.
      {"nfce/nfce400-denegada-302_env.xml",
       [](const RNFCe& r) {
         EXPECT_EQ(r.Status, 302);
         EXPECT_EQ(r.Numero, 1236);
         EXPECT_EQ(r.Motivo, "Uso Denegado: Irregularidade fiscal do destinatário");
         EXPECT_EQ(r.Data, makeDate(2019, 5, 14));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Integrator dm;
    ASSERT_TRUE(dm->loadXMLFile(fixture(c.fixture)));
    RNFCe r;
    dm->readNFCe(r);
    c.check(r);
  }
}

TEST(ReadNFCe, NestedProtocolWithoutItsKeyIsReadByTheDirectPaths) {
  Integrator dm;
  // Without the nested chNFe the direct paths are used, though nested ones exist.
  const std::string doc = readFile(fixture("nfce/nfce400-protocolo-aninhado_env.xml"));
  // The neighbouring dhRecbto and nProt tags are part of the pattern. Since replaced edits only
  // the first match, this makes the edit land on the nested protocol's chNFe and not on another
  // occurrence of the key.
  const std::string key = "<chNFe>35190512345678000190650010000012351112233441</chNFe><dhRecbto>2019-05-14T10:20:35-03:00</dhRecbto><nProt>";
  ASSERT_TRUE(dm.load(replaced(doc, key, "<dhRecbto>2019-05-14T10:20:35-03:00</dhRecbto><nProt>")));
  RNFCe direct;
  dm->readNFCe(direct);
  // Direct paths that find no infProt leave the reader at status -1.
  EXPECT_EQ(direct.Status, -1) << "no direct protNFe.infProt in this file";
}

TEST(ReadNFCe, VersionThatIsNotExactly310TakesTheFirstTextAsUnit) {
  Integrator dm;
  const std::string doc = readFile(fixture("nfce/nfce310-autorizada_env.xml"));
  // "3.1" is not exactly "3.10", so no text is skipped and positions shift by one. TIRVEL is
  // changed to 7 so that the first text converts as the unit. The second text, "12", becomes the
  // serial, and the third, PDV0002, fails as the till.
  ASSERT_TRUE(dm.load(replaced(replaced(doc, "<infNFe versao=\"3.10\"", "<infNFe versao=\"3.1\""),
                               "<xTexto>TIRVEL</xTexto>", "<xTexto>7</xTexto>")));
  RNFCe r;
  EXPECT_THROW(dm->readNFCe(r), integrador::EConvertError) << "the third text, PDV0002, is read as the till";
  // Fields read before the throw keep what the reader wrote.
  EXPECT_EQ(r.Unidade, 7);
  EXPECT_EQ(r.Serial, "12");
}

// Each edit removes data the reader needs before it touches the observation fields. The preset 77
// and "keep" prove those fields are left alone, and only Status changes.
TEST(ReadNFCe, MissingProtocolOrObservationDataGivesStatusMinusOneOnly) {
  const std::string doc = readFile(fixture("nfce/nfce400-autorizada_env.xml"));
  const struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no cStat", replaced(doc, "<cStat>100</cStat>", "")},
      {"empty nProt", replaced(doc, "<nProt>135190000123456</nProt>", "<nProt></nProt>")},
      {"no observations", replaced(doc, kObs400, "")},
      {"three observations", replaced(doc, "      <obsCont xCampo=\"MOVIMENTO\"><xTexto>14/05/2019</xTexto></obsCont>\n", "")},
  };
  for (const auto& c : cases) {
    Integrator dm;
    ASSERT_TRUE(dm.load(c.bytes)) << c.name;
    RNFCe r;
    r.Unidade = 77;
    r.Serial = "keep";
    dm->readNFCe(r);
    EXPECT_EQ(r.Status, -1) << c.name;
    EXPECT_EQ(r.Unidade, 77) << c.name;
    EXPECT_EQ(r.Serial, "keep") << c.name;
  }
}

TEST(ReadNFCe, ConversionErrorsStopTheReaderWhereTheyHappen) {
  const std::string doc = readFile(fixture("nfce/nfce400-autorizada_env.xml"));
  {
    Integrator dm;
    ASSERT_TRUE(dm.load(replaced(doc, "<dhEmi>2019-05-14T10:20:30-03:00</dhEmi>", "")));
    RNFCe r;
    try {
      dm->readNFCe(r);
      FAIL() << "no error";
    } catch (const integrador::EConvertError& e) {
      // The wrapper message holds the tag path, the reader name, the loaded file's path, a CRLF,
      // and then the inner conversion message. A missing dhEmi reaches the conversion as '// '.
      EXPECT_EQ(std::string(e.what()), "Erro in getDateTimeFromTag: tag NFe.infNFe.ide.dhEmi nfce " + dm.dir.path() +
                                           "doc_env.xml\r\n'// ' is not a valid date and time");
    }
    // CodigoUF is read before dhEmi and Mes after it, so the record shows exactly where reading
    // stopped.
    EXPECT_EQ(r.CodigoUF, 35) << "fields before the failing one are filled";
    EXPECT_EQ(r.Mes, 0) << "fields after it keep their values";
  }
  {
    Integrator dm;
    ASSERT_TRUE(dm->loadXMLFile(fixture("nfce/nfce400-data-invalida_env.xml")));
    RNFCe r;
    try {
      dm->readNFCe(r);
      FAIL() << "no error";
    } catch (const integrador::EConvertError& e) {
      EXPECT_STREQ(e.what(), "'31/02/2019' is not a valid date");
    }
    // The till precedes the movement date and is filled; Motivo follows it and stays empty.
    EXPECT_EQ(r.Caixa, 3);
    EXPECT_EQ(r.Motivo, "");
  }
  {
    Integrator dm;
    // The first xTexto "12" is the unit, so the unit conversion fails.
    ASSERT_TRUE(dm.load(replaced(doc, "<xTexto>12</xTexto>", "<xTexto>XII</xTexto>")));
    RNFCe r;
    try {
      dm->readNFCe(r);
      FAIL() << "no error";
    } catch (const integrador::EConvertError& e) {
      EXPECT_STREQ(e.what(), "'XII' is not a valid integer value");
    }
  }
}

TEST(ReadNFCe, Latin1DocumentGivesUtf8Values) {
  Integrator dm;
  ASSERT_TRUE(dm->loadXMLFile(fixture("nfce/nfce400-iso-8859-1_env.xml")));
  RNFCe r;
  dm->readNFCe(r);
  // The Latin-1 É of the fixture comes back as its two UTF-8 bytes, C3 89.
  EXPECT_EQ(r.Serial, "PDV-CAF\xC3\x89");
  EXPECT_EQ(r.Status, 100);
}
