// Windows-1252 documents read through the project's own converter, as a libxml2 without iconv
// (the Windows build's) reads them: the converter is handed to libxml2 here directly, since the
// Linux libxml2 has iconv's.
#include "common/libxml_encodings.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace integrador {
namespace {

// The text of the root element of `bytes`, parsed with the converter; "(not well-formed)" else.
std::string rootText(const std::string& bytes) {
  xmlInitParser();
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())), xmlFreeParserCtxt);
  EXPECT_EQ(xmlSwitchToEncoding(ctxt.get(), windowsCp1252Handler()), 0);
  xmlParseDocument(ctxt.get());
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(ctxt->myDoc, xmlFreeDoc);
  if (!ctxt->wellFormed || !doc) return "(not well-formed)";
  xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc.get()));
  std::string out = reinterpret_cast<const char*>(text);
  xmlFree(text);
  return out;
}

TEST(Windows1252Documents, ReadAsUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Latin-1 letters", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><xNome>P\xe3o de a\xe7\xfa" "car</xNome>",
       "P\xc3\xa3o de a\xc3\xa7\xc3\xba" "car"},
      {"the octets 0x80-0x9F", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80 \x93x\x94 \x8a\x9f</a>",
       "\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d \xc5\xa0\xc5\xb8"},
      {"the declaration's other spelling", "<?xml version=\"1.0\" encoding=\"CP1252\"?><a>\xe9</a>", "\xc3\xa9"},
      // Longer than libxml2's first read, so the converter is called more than once.
      {"a long text", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>" + std::string(20000, '\xe7') + "</a>",
       [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "\xc3\xa7";
         return s;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(rootText(c.bytes), c.text) << c.what;
}

TEST(Windows1252Documents, ConverterStopsWhereTheOutputIsFull) {
  const unsigned char in[] = {'a', 0xe7, 0x80};
  unsigned char out[4];
  int inlen = 3, outlen = 4;  // "a" and "ç" fit (3 octets), "€" (3 more) does not
  EXPECT_EQ(windowsCp1252Handler()->input(out, &outlen, in, &inlen), 3);
  EXPECT_EQ(inlen, 2);
  EXPECT_EQ(outlen, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "a\xc3\xa7");
}

}  // namespace
}  // namespace integrador
