// The typed readers on the flattened lists and their error messages.
#include <gtest/gtest.h>

#include <functional>

#include "common/conversions.h"
#include "erp_test_support.h"

using erptest::Integrator;
using integrador::EConvertError;
using integrador::makeDate;
using integrador::makeDateTime;

namespace {

// Runs f and returns the message of the EConvertError it throws, or "(no error)" if it returns
// normally; any other exception escapes and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(TagReaders, StringAndArrayReadersFindFirstAndAllValues) {
  Integrator dm;
  ASSERT_TRUE(dm.load(R"(<nfeProc><NFe><infNFe versao="4.00"><ide><serie/></ide><infAdic>
    <obsCont xCampo="a"><xTexto>first</xTexto></obsCont><obsCont xCampo="b"><xTexto>second</xTexto></obsCont>
  </infAdic></infNFe></NFe></nfeProc>)"));
  const std::string path = "NFe.infNFe.infAdic.obsCont.xTexto";
  EXPECT_EQ(dm->getStrFromTag(path), "first");
  // getStrFromTag matches every path segment regardless of letter case.
  EXPECT_EQ(dm->getStrFromTag("nfe.INFNFE.infadic.obscont.xtexto"), "first");
  EXPECT_EQ(dm->getArrayFromTag(path), (std::vector<std::string>{"first", "second"}));
  // getArrayFromTag matches case exactly here: "nfe" does not find "NFe", so the result is empty.
  EXPECT_TRUE(dm->getArrayFromTag("nfe.infNFe.infAdic.obsCont.xTexto").empty());
  // Attribute paths also match the attribute name regardless of case.
  EXPECT_EQ(dm->getStrFromAtt("NFe.infNFe.VERSAO"), "4.00");
  // An empty element and an absent attribute (next line) both read as "".
  EXPECT_EQ(dm->getStrFromTag("NFe.infNFe.ide.serie"), "");
  EXPECT_EQ(dm->getStrFromAtt("NFe.infNFe.Id"), "");

  const std::string file = dm.dir.path() + "doc_env.xml";
  // Message layout: reader name, tag path, "nfce", the file in the integrator's folder, CRLF, then
  // the conversion message.
  EXPECT_EQ(errorOf([&] { dm->getIntFromTag("NFe.infNFe.ide.serie"); }),
            "Erro in getIntFromTag: tag NFe.infNFe.ide.serie nfce " + file + "\r\n'' is not a valid integer value");
}

TEST(TagReaders, TypedConversionsOfDatesTimesAndIntegers) {
  Integrator dm;
  ASSERT_TRUE(dm.load(R"(<r><dh>2019-05-14T23:59:59-03:00</dh><d>2019-05-14</d><compact>20190514</compact>
    <n>-42</n><big>2147483648</big><blank> 7</blank><short>2019-05-14T10:2</short></r>)"));
  EXPECT_EQ(dm->getDateTimeFromTag("dh"), makeDateTime(2019, 5, 14, 23, 59, 59));
  EXPECT_EQ(dm->getDateFromTag("dh"), makeDate(2019, 5, 14));
  EXPECT_EQ(dm->getDateFromTag("d"), makeDate(2019, 5, 14));
  EXPECT_EQ(dm->getDateTimeFromTag("d"), makeDate(2019, 5, 14));  // no time part: midnight
  EXPECT_EQ(dm->getTimeFromTag("dh"), "23:59:59");
  // getTimeFromTag gives "" when the value has no time part or the tag is absent, and it does not
  // check the time it returns.
  EXPECT_EQ(dm->getTimeFromTag("d"), "");
  EXPECT_EQ(dm->getTimeFromTag("short"), "10:2");
  EXPECT_EQ(dm->getTimeFromTag("missing"), "");
  EXPECT_EQ(dm->getIntFromTag("n"), -42);

  const std::string file = dm.dir.path() + "doc_env.xml";
  // A compact date with no separators is rejected, and the message quotes the text as the reader
  // rearranged it.
  EXPECT_EQ(errorOf([&] { dm->getDateFromTag("compact"); }),
            "Erro in getDateFromTag: tag compact nfce " + file + "\r\n'/51/2019' is not a valid date");
  EXPECT_EQ(errorOf([&] { dm->getDateTimeFromTag("missing"); }),
            "Erro in getDateTimeFromTag: tag missing nfce " + file + "\r\n'// ' is not a valid date and time");
  // 2147483648 is one past the largest int32, so the value is rejected instead of wrapping.
  EXPECT_EQ(errorOf([&] { dm->getIntFromTag("big"); }),
            "Erro in getIntFromTag: tag big nfce " + file + "\r\n'2147483648' is not a valid integer value");
  // A leading space is not trimmed, so " 7" fails.
  EXPECT_EQ(errorOf([&] { dm->getIntFromTag("blank"); }),
            "Erro in getIntFromTag: tag blank nfce " + file + "\r\n' 7' is not a valid integer value");
}
