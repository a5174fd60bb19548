// Loading of import files (safe parsing, encodings) and their flattening into FTags/FAtts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>

#include "erp_test_support.h"
#include "erpimport/flatten.h"

using erptest::Integrator;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

TEST(Flatten, ExampleDocumentGivesTagAndAttributeLinesInDocumentOrder) {
  Integrator dm;
  ASSERT_TRUE(dm.load(R"(<?xml version="1.0" encoding="UTF-8"?>
<nfeProc versao="4.00" xmlns="http://www.portalfiscal.inf.br/nfe">
  <NFe><infNFe versao="4.00" Id="NFe123">
    <ide><cUF>35</cUF><nNF>123</nNF></ide>
    <infAdic>
      <obsCont xCampo="UNIDADE"><xTexto>12</xTexto></obsCont>
      <obsCont xCampo="SERIAL"><xTexto>PDV7</xTexto></obsCont>
    </infAdic>
  </infNFe></NFe>
</nfeProc>)"));
  // The document element nfeProc is left out of every path, so its versao and xmlns give no line.
  // The two obsCont elements share one path and stay as two lines in document order.
  EXPECT_EQ(dm->FTags, (Lines{"NFe.infNFe.ide.cUF=35", "NFe.infNFe.ide.nNF=123", "NFe.infNFe.infAdic.obsCont.xTexto=12",
                              "NFe.infNFe.infAdic.obsCont.xTexto=PDV7"}));
  EXPECT_EQ(dm->FAtts, (Lines{"NFe.infNFe.versao=4.00", "NFe.infNFe.Id=NFe123", "NFe.infNFe.infAdic.obsCont.xCampo=UNIDADE",
                              "NFe.infNFe.infAdic.obsCont.xCampo=SERIAL"}));
}

TEST(Flatten, OnlyElementsWithASingleTextChildAreTextElements) {
  Integrator dm;
  ASSERT_TRUE(dm.load(
      "<r><a>x</a><empty/><cdata><![CDATA[c]]></cdata><mixed>t<b>u</b></mixed><comment><!--c--></comment>"
      "<twotext>v<!--c-->w</twotext><eq>a=b</eq><nl>one\ntwo</nl><P k=\"x\">10</P><sp>  pad  </sp></r>"));
  // Only a, mixed's child b, eq, nl, P and sp have exactly one text child. The others are left
  // out: empty has no child, cdata has a CDATA section, comment has a comment, twotext has three
  // children, and mixed has an element beside its text. Values keep their padding, newlines and
  // any '='.
  EXPECT_EQ(dm->FTags, (Lines{"a=x", "mixed.b=u", "eq=a=b", "nl=one\ntwo", "P=10", "sp=  pad  "}));
  EXPECT_EQ(dm->FAtts, (Lines{"P.k=x"}));
  // The value starts after the first '=' only, so a value holding '=' comes back whole.
  EXPECT_EQ(dm->getStrFromTag("eq"), "a=b");
}

TEST(Flatten, QualifiedNamesKeepTheirPrefixAndEntitiesAreResolved) {
  Integrator dm;
  ASSERT_TRUE(dm.load(R"(<?xml version="1.0"?>
<!DOCTYPE r [<!ENTITY loja "S&#227;o Jo&#227;o">]>
<r xmlns:ds="urn:x"><ds:Signature ds:alg="a&amp;b"><ds:v>&lt;&loja;&gt;</ds:v></ds:Signature></r>)"));
  // Prefixes stay in the path as written. Character references, predefined entities and the
  // internal entity loja all resolve, and &#227; becomes UTF-8 ã. The document element's xmlns:ds
  // gives no attribute line.
  EXPECT_EQ(dm->FTags, (Lines{"ds:Signature.ds:v=<São João>"}));
  EXPECT_EQ(dm->FAtts, (Lines{"ds:Signature.ds:alg=a&b"}));
}

TEST(Flatten, DocumentElementWithoutElementChildrenGivesEmptyListsAndLoads) {
  Integrator dm;
  // Loading succeeds even though nothing is flattened: the only element is the document element,
  // which is never a line of its own.
  ASSERT_TRUE(dm.load("<r a=\"1\">only text</r>"));
  EXPECT_TRUE(dm->FTags.empty());
  EXPECT_TRUE(dm->FAtts.empty());
  EXPECT_EQ(dm->getXMLKind(), 2);
}

// The lists are written over from file to file: whatever came before, each load gives exactly
// the lines of its own document (none left over from a longer one, none cut short).
TEST(Flatten, EachLoadGivesItsOwnLinesWhateverCameBefore) {
  // The sequence tests overwriting. The second document has one line longer than the first's, the
  // third gives empty lists, the fourth gives more lines than any before it, and the fifth has
  // only elements without text.
  const std::vector<std::string> documents = {
      "<r><a>1</a><b k=\"x\" j=\"y\">2</b><c>3</c><d><e>4</e></d></r>",
      "<r><a>a much longer value than the line it replaces</a></r>",
      "<r a=\"1\">only text</r>",
      "<r><z q=\"w\">9</z><a>1</a><b>2</b><c>3</c><d>4</d><e>5</e></r>",
      "<r><a></a><b/></r>",
  };
  // Each reference comes from a fresh integrator, so it cannot depend on earlier loads.
  std::vector<std::pair<Lines, Lines>> fresh;
  for (const std::string& document : documents) {
    Integrator alone;
    ASSERT_TRUE(alone.load(document));
    fresh.emplace_back(alone->FTags, alone->FAtts);
  }
  Integrator dm;
  // A second pass makes the first document follow the last one too, not only a fresh start.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < documents.size(); ++i) {
      ASSERT_TRUE(dm.load(documents[i]));
      EXPECT_EQ(dm->FTags, fresh[i].first) << documents[i];
      EXPECT_EQ(dm->FAtts, fresh[i].second) << documents[i];
    }
  }
}

TEST(Flatten, DeclaredEncodingsComeOutAsUtf8) {
  // "Ação € “x”" in each encoding; Windows-1252 has the euro sign and curly quotes at 0x80..0x9F.
  const std::string expected = "A\xC3\xA7\xC3\xA3o";
  struct Case {
    const char* name;
    std::string bytes;
    std::string value;
  };
  // Builds the byte-order mark, then each code unit's two bytes in the chosen order. For example,
  // 'A' (0x0041) gives 41 00 little-endian and 00 41 big-endian.
  auto utf16 = [](const std::u16string& s, bool bigEndian) {
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char16_t c : s) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      out += bigEndian ? hi : lo;
      out += bigEndian ? lo : hi;
    }
    return out;
  };
  // The UTF-16 cases carry Ação and the euro sign but not the curly quotes.
  const std::u16string doc16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><v>A\u00E7\u00E3o \u20AC</v></r>";
  // In ISO-8859-1, E7 and E3 become C3 A7 and C3 A3. In windows-1252, 0x80 becomes E2 82 AC, and
  // 0x93 and 0x94 become E2 80 9C and E2 80 9D.
  const Case cases[] = {
      {"utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><v>A\xC3\xA7\xC3\xA3o \xE2\x82\xAC</v></r>",
       expected + " \xE2\x82\xAC"},
      {"utf-8 bom", "\xEF\xBB\xBF<r><v>A\xC3\xA7\xC3\xA3o</v></r>", expected},
      {"iso-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><v>A\xE7\xE3o</v></r>", expected},
      {"windows-1252",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><v>A\xE7\xE3o \x80 \x93x\x94</v></r>",
       expected + " \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
      {"utf-16le bom", utf16(doc16, false), expected + " \xE2\x82\xAC"},
      {"utf-16be bom", utf16(doc16, true), expected + " \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    Integrator dm;
    ASSERT_TRUE(dm.load(c.bytes)) << c.name;
    EXPECT_EQ(dm->getStrFromTag("v"), c.value) << c.name;
  }
}

TEST(Flatten, UndeclaredLatin1BytesAreNotAcceptedAsUtf8) {
  Integrator dm;
  // With no declaration the bytes are read as UTF-8, and E7 followed by E3 is no valid UTF-8
  // sequence, so the load fails.
  EXPECT_FALSE(dm.load("<r><v>A\xE7\xE3o</v></r>"));
}

TEST(Flatten, BadFilesFailToLoadWithTheirReasonLoggedAndKeepThePreviousLists) {
  Integrator dm;
  // These lists are what every failing load below must leave untouched.
  ASSERT_TRUE(dm.load("<r><first>1</first><x a=\"1\"/></r>", "first_env.xml"));
  const std::string big = dm.dir.path() + "big_env.xml";
  { std::ofstream(big) << "<r>"; }
  // 17 MiB passes the 16777216-byte (16 MiB) limit checked at the end of this test.
  ASSERT_EQ(::truncate(big.c_str(), 17 * 1024 * 1024), 0);  // sparse: costs no disk
  const std::string fifo = dm.dir.path() + "fifo_env.xml";
  // The loader must refuse a FIFO as a file that is not regular.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string deep;
  // 5000 nested opening tags are deep enough to be refused for depth.
  for (int i = 0; i < 5000; ++i) deep += "<a>";

  struct Case {
    const char* name;
    std::string bytes;  // written unless empty and the file exists already
    const char* reason;
  } cases[] = {
      {"empty_env.xml", "", "Document is empty"},
      {"truncated_env.xml", "<r><a>1</a><b>", "Premature end of data"},
      {"malformed_env.xml", "<r><a>1</b></r>", "Opening and ending tag mismatch"},
      {"text_env.xml", "not xml at all", "Start tag expected"},
      {"deep_env.xml", deep, "Excessive depth"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(dm.load(c.bytes, c.name)) << c.name;
    // The current file name is set before parsing, so it names the failed file too.
    EXPECT_EQ(dm->FCurrentFileName, dm.dir.path() + c.name);
  }
  EXPECT_FALSE(dm->loadXMLFile(big));
  EXPECT_FALSE(dm->loadXMLFile(fifo));  // returns at once instead of waiting for a writer
  EXPECT_FALSE(dm->loadXMLFile(dm.dir.path() + "missing_env.xml"));
  EXPECT_EQ(dm->FTags, (Lines{"first=1"}));
  EXPECT_EQ(dm->FAtts, (Lines{"x.a=1"}));

  const auto log = dm.dir.logMessages();
  // A match needs the message to start with the file's full path and ": " and to contain the
  // reason anywhere after.
  auto logged = [&](const std::string& file, const std::string& reason) {
    for (const auto& m : log)
      if (m.rfind(dm.dir.path() + file + ": ", 0) == 0 && m.find(reason) != std::string::npos) return true;
    return false;
  };
  for (const auto& c : cases) EXPECT_TRUE(logged(c.name, c.reason)) << c.name;
  EXPECT_TRUE(logged("big_env.xml", "file larger than 16777216 bytes"));
  EXPECT_TRUE(logged("fifo_env.xml", "not a regular file"));
  EXPECT_TRUE(logged("missing_env.xml", "No such file or directory"));

  // A good load replaces both lists. Second has no attributes, so FAtts becomes empty.
  ASSERT_TRUE(dm.load("<r><second>2</second></r>", "second_env.xml"));
  EXPECT_EQ(dm->FTags, (Lines{"second=2"}));
  EXPECT_TRUE(dm->FAtts.empty());
}

TEST(Flatten, HostileDocumentsNeitherExpandNorReachOutside) {
  Integrator dm;
  const std::string secret = dm.dir.path() + "secret.txt";
  writeFile(secret, "TOP-SECRET");
  writeFile(dm.dir.path() + "evil.dtd", "<!ENTITY leak \"TOP-SECRET\">");

  // l0 is "lol" and each next entity holds ten references to the one before. So l9 would expand to
  // 10^9 copies, about 3e9 bytes.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
  for (int i = 1; i < 10; ++i)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int j = 0; j < 10; ++j) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">\n";
  laughs += "]>\n<r><v>&l9;</v></r>";

  // One 50000-character entity used 50000 times would give 2.5e9 characters.
  std::string quadratic = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"" + std::string(50000, 'a') + "\">]>\n<r><v>";
  for (int i = 0; i < 50000; ++i) quadratic += "&a;";
  quadratic += "</v></r>";

  const struct Case {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"billion laughs", laughs},
      {"quadratic blowup", quadratic},
      {"external general entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r><v>&x;</v></r>"},
      {"external entity over http", "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r><v>&x;</v></r>"},
      {"external parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dm.dir.path() + "evil.dtd\"> %p;]><r><v>&leak;</v></r>"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(dm.load(c.bytes)) << c.name;
  }
  // A DOCTYPE naming an external subset is parsed without fetching it.
  const bool loaded = dm.load("<!DOCTYPE r SYSTEM \"file://" + dm.dir.path() + "evil.dtd\"><r><v>x&leak;</v></r>");
  // Whether or not this loads, the secret text must not appear in the value.
  if (loaded) {
    EXPECT_EQ(dm->getStrFromTag("v").find("TOP-SECRET"), std::string::npos);
  }
  // Checks whatever lists the loads above left behind.
  for (const auto& line : dm->FTags) EXPECT_EQ(line.find("TOP-SECRET"), std::string::npos);
}

TEST(Flatten, LookupsFollowTheirCaseRules) {
  const Lines tags = {"a.B=1", "a.b=2", "a.b.c=3", "a.bc=4", "x=y=z"};
  // findFirstValue ignores case, so "A.b" takes the first match, a.B, with value 1. The path must
  // match whole: "a" finds nothing, while "a.b.c" finds 3. The value is everything after the first
  // '=', here y=z.
  EXPECT_EQ(integrador::findFirstValue(tags, "A.b").value(), "1");
  EXPECT_EQ(integrador::findFirstValue(tags, "a.b.c").value(), "3");
  EXPECT_EQ(integrador::findFirstValue(tags, "x").value(), "y=z");
  EXPECT_FALSE(integrador::findFirstValue(tags, "a").has_value());
  // findAllValues compares case-sensitively and on the whole path. So "a.b" matches neither a.B,
  // a.b.c nor a.bc, and "A.B" matches none.
  EXPECT_EQ(integrador::findAllValues(tags, "a.b"), (Lines{"2"}));
  EXPECT_EQ(integrador::findAllValues(tags, "A.B"), Lines{});
}
