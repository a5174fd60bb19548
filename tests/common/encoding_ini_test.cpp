/*
 * Checks the Windows-1252 conversions, the decoding of text files by their byte-order mark, and
 * IniFile. IniFile matches sections and keys case-insensitively, trims spaces and keeps the first
 * of duplicate keys. It reads integers in decimal or 0x hexadecimal within 32 bits and returns the
 * default for anything else. IniFile is filled by parse on a string, or by its path constructor,
 * which decodes the file first and reports through loaded().
 */
#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/ini_file.h"
#include "support/test_support.h"

using namespace integrador;

TEST(Encoding, Windows1252RoundTripAndReplacement) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"Não existe", "N\xE3o existe"},
      {"€ – “x”", "\x80 \x96 \x93x\x94"},
      {"ç Ç á", "\xE7 \xC7 \xE1"},
      {"plain", "plain"},
  };
  // Each pair must convert both ways, so these characters map one-to-one between the two
  // encodings.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
  }
  // Outside the code page, and broken UTF-8, become the default character.
  EXPECT_EQ(utf8ToCp1252("a\xE2\x82\xBD" "b"), "a?b");      // ruble sign
  EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80"), "?");          // emoji
  EXPECT_EQ(utf8ToCp1252("x\xC3"), "x?");                    // truncated sequence
}

TEST(Encoding, DecodeTextFileByByteOrderMark) {
  EXPECT_EQ(decodeTextFile("\xEF\xBB\xBF" "ação"), "ação");
  // FF FE marks UTF-16 little-endian, with the low byte of each character first; the next check
  // uses big-endian order after FE FF.
  EXPECT_EQ(decodeTextFile(std::string("\xFF\xFE" "a\0\xE7\0", 6)), "aç");
  EXPECT_EQ(decodeTextFile(std::string("\xFE\xFF\0a\0\xE7", 6)), "aç");
  // With no byte-order mark, the bytes are read as Windows-1252 and not as UTF-8.
  EXPECT_EQ(decodeTextFile("a\xE7"), "aç");
}

TEST(IniFile, PrivateProfileRules) {
  IniFile ini;
  ini.parse(
      "; comment\n"
      "[params]\r\n"
      "  PathRetornoERP =   /data/in   \r\n"
      "Intervalo=0x0A\n"
      "QtdeDias=\n"
      "QtdeDiasErro=abc\n"
      "Negative=-7\n"
      "Big=99999999999\n"
      "Hex1=0x\n"
      "intervalo=99\n"
      "[NDD]\n"
      "Url=http://a\n"
      "[TIRdfe]\n"
      "Url=http://b\n");
  EXPECT_EQ(ini.readString("PARAMS", "pathretornoerp", "d"), "/data/in");
  EXPECT_EQ(ini.readInteger("Params", "Intervalo", 30), 10);  // hexadecimal; first key wins
  EXPECT_EQ(ini.readInteger("Params", "QtdeDias", 30), 30);   // empty
  EXPECT_EQ(ini.readInteger("Params", "QtdeDiasErro", 3), 3); // unreadable
  EXPECT_EQ(ini.readInteger("Params", "Negative", 0), -7);
  // 99999999999 is above 2147483647, so the default is returned instead of a wrapped value.
  EXPECT_EQ(ini.readInteger("Params", "Big", 5), 5);          // outside 32 bits
  EXPECT_EQ(ini.readInteger("Params", "Hex1", 4), 4);         // "0x" alone is not hexadecimal
  EXPECT_EQ(ini.readInteger("Params", "Missing", 1), 1);
  EXPECT_EQ(ini.readString("NDD", "Url", ""), "http://a");
  EXPECT_EQ(ini.readString("TIRdfe", "Url", ""), "http://b");
  EXPECT_EQ(ini.readString("Nope", "Url", "dflt"), "dflt");
}

TEST(IniFile, ValueLimitAndUtf16File) {
  testsupport::TempDir dir;
  const std::string longValue(3000, 'x');
  // UTF-16 little-endian with a byte-order mark, as Notepad writes "Unicode".
  const std::string text = "[Params]\r\nBD=ORACLE\r\nPath=" + longValue + "\r\nNome=Gest\xC3\xA3o\r\n";
  // Builds the UTF-16 little-endian bytes by hand. Each ASCII byte is followed by a zero, and the
  // two UTF-8 bytes of ã become one code unit, with ++i skipping the second byte.
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xC3) {  // the one non-ASCII character: ã
      utf16 += '\xE3';
      utf16 += '\0';
      ++i;
      continue;
    }
    utf16 += static_cast<char>(c);
    utf16 += '\0';
  }
  testsupport::writeFile(dir.path() + "p.ini", utf16);
  IniFile ini(dir.path() + "p.ini");
  ASSERT_TRUE(ini.loaded());
  EXPECT_EQ(ini.readString("params", "bd", ""), "ORACLE");
  // The 3000-character value comes back cut to 2047 characters.
  EXPECT_EQ(ini.readString("params", "path", "").size(), 2047u);
  EXPECT_EQ(ini.readString("params", "nome", ""), "Gestão");
  EXPECT_FALSE(IniFile(dir.path() + "missing.ini").loaded());
}

TEST(IniFile, OnePairOfMatchingQuotesIsRemoved) {
  struct Case {
    const char* written;
    const char* read;
  } cases[] = {
      {"\"/x/\"", "/x/"},           {"'/x/'", "/x/"},        {"  \"a b\"  ", "a b"},
      {"\"\"", ""},                 {"\"a'", "\"a'"},        {"\"a", "\"a"},
      {"\"\"a\"\"", "\"a\""},       {"a\"b\"", "a\"b\""},    {"\"", "\""},
  };
  // Quotes are removed only when the first and last characters are the same quote mark and the
  // value has at least two characters, and only that outer pair goes. Mismatched quotes, a single
  // quote, or a quote that does not start the value all stay.
  for (const auto& c : cases) {
    IniFile ini;
    ini.parse(std::string("[Params]\nPathRetornoERP=") + c.written + "\n");
    EXPECT_EQ(ini.readString("Params", "PathRetornoERP", "?"), c.read) << c.written;
  }
}

TEST(IniFile, EntriesKeepTheirSpellingAndOrder) {
  IniFile ini;
  // A section header is an entry with an empty key. The duplicate bd adds no entry, and the second
  // [params] header adds none either; its keys are listed under the first spelling, Params.
  ini.parse("[Params]\nBD=x\nbd=y\n[Vazia]\n[params]\nIntrvalo=5\n[NDD]\nUrl=\n");
  std::vector<std::string> seen;
  for (const auto& e : ini.entries()) seen.push_back(e.section + "/" + e.key);
  EXPECT_EQ(seen, (std::vector<std::string>{"Params/", "Params/BD", "Vazia/", "Params/Intrvalo", "NDD/", "NDD/Url"}));
  EXPECT_TRUE(ini.hasKey("ndd", "URL")) << "an empty value is still a key of the file";
  EXPECT_FALSE(ini.hasKey("Params", "Intervalo"));
}
