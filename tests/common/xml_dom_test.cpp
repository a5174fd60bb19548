#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/xml_dom.h"
#include "support/test_support.h"

using namespace integrador;

TEST(ElementText, ReadingRules) {
  const XmlDocument doc = parseXmlText(
      "<r><a>200</a><b/><c></c><d><![CDATA[<x>]]></d><e><x/></e><f>1<!--c-->2</f><g> 100 </g></r>");
  const xmlNode* r = rootElement(doc);
  EXPECT_EQ(textAt(r, {"a"}), "200");
  EXPECT_EQ(textAt(r, {"b"}), "");
  EXPECT_EQ(textAt(r, {"c"}), "");
  EXPECT_EQ(textAt(r, {"d"}), "<x>");
  EXPECT_EQ(textAt(r, {"missing"}), "");
  EXPECT_EQ(textAt(r, {"missing", "deeper"}), "");
  EXPECT_EQ(textAt(r, {"g"}), " 100 ");
  for (const char* name : {"e", "f"}) {
    try {
      textAt(r, {name});
      FAIL() << name;
    } catch (const XmlError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Element \"") + name + "\" does not contain a single text node");
    }
  }
}

TEST(ParseXmlText, CharactersInMemoryWinOverTheDeclaration) {
  // The text is already characters; a declaration naming another encoding must not re-decode it.
  const XmlDocument doc = parseXmlText("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>Ação</r>");
  EXPECT_EQ(textAt(rootElement(doc), {}), "Ação");
  const XmlDocument bytes = parseXmlBytes("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>A\xE7\xE3o</r>");
  EXPECT_EQ(textAt(rootElement(bytes), {}), "Ação");
}

// A UTF-8 byte-order mark in front is no content, whatever follows it; only one is taken so.
TEST(ParseXmlText, ByteOrderMarkInFront) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& text : {bom + "<r>ç</r>", bom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r>ç</r>",
                                  bom + "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>ç</r>"}) {
    EXPECT_EQ(textAt(rootElement(parseXmlText(text)), {}), "ç") << text;
  }
  EXPECT_EQ(textAt(rootElement(parseXmlBytes(bom + "<r>ç</r>")), {}), "ç");
  EXPECT_THROW(parseXmlText(bom + bom + "<r/>"), XmlError);
  EXPECT_THROW(parseXmlText(bom), XmlError);
}

TEST(ParseXmlText, ErrorsCarryTheParsersMessage) {
  EXPECT_THROW(parseXmlText(""), XmlError);
  try {
    parseXmlText("<r><a></r>");
    FAIL();
  } catch (const XmlError& e) {
    EXPECT_NE(std::string(e.what()).find("mismatch"), std::string::npos) << e.what();
  }
}

TEST(ParseXmlBytes, RefusesEntityDeclarations) {
  // Self-expanding entities, in content and in an attribute value: refused before they expand.
  const std::string dtd =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>";
  for (const std::string& body : {std::string("<r>&h;</r>"), std::string("<r a=\"&h;\"/>")}) {
    try {
      parseXmlBytes(dtd + body);
      FAIL() << body;
    } catch (const XmlError& e) {
      EXPECT_EQ(std::string(e.what()), "XML documents that declare entities are not accepted");
    }
  }
  // A document type without entities still parses.
  EXPECT_EQ(textAt(rootElement(parseXmlText("<!DOCTYPE r><r>ok</r>")), {}), "ok");
}

TEST(ParseXmlBytes, TakesTextsOfManyMegabytes) {
  // A tax-receipt answer carries every pending document in one escaped text, which may well pass
  // the 10 MB that libxml2 allows a text node by default.
  std::string text;
  for (int i = 0; i < 3000000; ++i) text += "&lt;ab&gt;";
  const XmlDocument doc = parseXmlBytes("<r>" + text + "</r>");
  EXPECT_EQ(textAt(rootElement(doc), {}).size(), 4u * 3000000);
}

// An encoding that fails is reported by libxml2 through its global handlers: the message becomes
// the error's text and nothing is printed on stderr.
TEST(XmlDom, EncodingFailuresGoIntoTheErrorNotOntoStderr) {
  testsupport::TempDir dir;
  const std::string errPath = dir.path() + "stderr";
  const int saved = ::dup(2);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(err, 2);
  std::string message;
  try {
    integrador::parseXmlBytes("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x81\x20 b</a>");
  } catch (const integrador::XmlError& e) {
    message = e.what();
  }
  ::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(err);
  EXPECT_EQ(message, "input conversion failed due to input error, bytes 0x81 0x20 0x20 0x62");
  EXPECT_EQ(testsupport::readFile(errPath), "");
}
