// The SAT sale reader on its own: the marked fields of infCpl, the issue time, the document
// prefix. (The cancellation reader needs the stored sale: see sat_import_test.cpp.)
#include <gtest/gtest.h>

#include "common/conversions.h"
#include "erp_test_support.h"
#include "import_fixture.h"

using erptest::fixture;
using erptest::Integrator;
using erptest::replaced;
using integrador::makeDate;
using integrador::RCFe;
using testsupport::readFile;

namespace {

const std::string kInfCpl = "Und:0012 SERIAL:ABC123              COO:004567 Mov:17/05/2024";

std::string saleWith(const std::string& infCpl) {
  return replaced(readFile(fixture("sat/cfe-venda_env.xml")), "<infCpl>" + kInfCpl + "</infCpl>",
                  "<infCpl>" + infCpl + "</infCpl>");
}

}  // namespace

TEST(ReadCFe, SaleFillsTheRecordFromInfCplAndTheDocument) {
  for (const char* file : {"sat/cfe-venda_env.xml", "sat/cfe-venda-envelopada_env.xml"}) {
    Integrator dm;
    ASSERT_TRUE(dm->loadXMLFile(fixture(file)));
    EXPECT_EQ(dm->getXMLKind(), 1);
    RCFe r;
    r.Operacao = "X";
    dm->readCFe(r);
    EXPECT_EQ(r.Unidade, 12) << file;
    EXPECT_EQ(r.Serial, "ABC123" + std::string(14, ' ')) << file;
    EXPECT_EQ(r.Coo, 4567) << file;
    EXPECT_EQ(r.Data, makeDate(2024, 5, 17)) << file;
    EXPECT_EQ(r.Hora, "09:30:15") << file;
    EXPECT_EQ(r.Chave, "35240512345678000190599000123450456781234562") << file;
    EXPECT_EQ(r.Numero, 45678) << file;
    EXPECT_EQ(r.Sat, "900012345") << file;
    EXPECT_EQ(r.Operacao, "A") << file;
  }
}

TEST(ReadCFe, MarkedFieldsAreTakenByPositionAsWritten) {
  {
    // A serial shorter than 20 characters takes the next marker's text with it.
    Integrator dm;
    ASSERT_TRUE(dm.load(saleWith("Und:0012 Mov:17/05/2024 SERIAL:AB COO:000001 fim do texto")));
    RCFe r;
    dm->readCFe(r);
    EXPECT_EQ(r.Serial, "AB COO:000001 fim do");
    EXPECT_EQ(r.Coo, 1);
  }
  {
    // Without "Und:" the unit is characters 4 to 7 of the text, here "und:" does not count.
    Integrator dm;
    ASSERT_TRUE(dm.load(saleWith("und:0012 SERIAL:ABC123              COO:004567 Mov:17/05/2024")));
    RCFe r;
    try {
      dm->readCFe(r);
      FAIL() << "no error";
    } catch (const integrador::EConvertError& e) {
      EXPECT_STREQ(e.what(), "':001' is not a valid integer value");
    }
  }
  {
    Integrator dm;
    ASSERT_TRUE(dm.load(saleWith("Und:0012 SERIAL:ABC123              COO:004567 Mov:31/02/2024")));
    RCFe r;
    try {
      dm->readCFe(r);
      FAIL() << "no error";
    } catch (const integrador::EConvertError& e) {
      EXPECT_STREQ(e.what(), "'31/02/2024' is not a valid date");
    }
    EXPECT_EQ(r.Coo, 4567) << "fields before the failing one are filled";
    EXPECT_EQ(r.Operacao, "") << "the record is not a sale";
  }
}

TEST(ReadCFe, EmptyIssueTimeTakesTheClockFromTheDate) {
  Integrator dm;
  const std::string doc = readFile(fixture("sat/cfe-venda_env.xml"));
  ASSERT_TRUE(dm.load(replaced(doc, "<hEmi>093015</hEmi>", "<hEmi></hEmi>")));
  RCFe r;
  dm->readCFe(r);
  EXPECT_EQ(r.Hora, "20:24:05");
}
