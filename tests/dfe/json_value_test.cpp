/*
 * Exercises the JSON helpers. parseJsonObject accepts only a complete text whose top value is an
 * object. readJsonInteger, readJsonText and readJsonArray follow a dotted path and convert the
 * value they find, or throw JsonError. writeJsonStringArray writes a compact one-key object. Each
 * test parses once and then probes many keys, streaming the key into the failure message so a
 * failure names it.
 */
#include <gtest/gtest.h>

#include "dfe/json_value.h"

using namespace integrador;
using nlohmann::json;

// Accepted: JSON integers, exact decimal strings, booleans as 1 and 0, and 200.0, which has no
// fraction. Rejected: partial text "2x", the fraction 1.5, null, an array, empty text, a leading
// space, and 4294967296, which is past the int32_t range.
TEST(JsonReader, IntegersFromNumbersNumericStringsAndBooleans) {
  const json v = parseJsonObject(
      R"({"a":200,"b":"200","c":true,"d":false,"e":-7,"f":"-7","g":200.0,"h":"2x","i":1.5,"j":null,"k":[1],)"
      R"("l":"","m":4294967296,"n":" 200"})");
  struct Case {
    const char* path;
    int32_t value;
  };
  for (const Case c : {Case{"a", 200}, Case{"b", 200}, Case{"c", 1}, Case{"d", 0}, Case{"e", -7}, Case{"f", -7},
                       Case{"g", 200}})
    EXPECT_EQ(readJsonInteger(v, c.path), c.value) << c.path;
  for (const char* path : {"h", "i", "j", "k", "l", "m", "n", "missing"})
    EXPECT_THROW(readJsonInteger(v, path), JsonError) << path;
}

TEST(JsonReader, TextFromStringsNumbersBooleansAndNull) {
  // Scalars become text: numbers in decimal, booleans as true or false, and null as empty text.
  // Objects and arrays have no text form and throw.
  const json v = parseJsonObject(R"({"s":"ação","n":35,"neg":-1,"t":true,"f":false,"z":null,"o":{},"a":[]})");
  EXPECT_EQ(readJsonText(v, "s"), "ação");
  EXPECT_EQ(readJsonText(v, "n"), "35");
  EXPECT_EQ(readJsonText(v, "neg"), "-1");
  EXPECT_EQ(readJsonText(v, "t"), "true");
  EXPECT_EQ(readJsonText(v, "f"), "false");
  EXPECT_EQ(readJsonText(v, "z"), "");
  EXPECT_THROW(readJsonText(v, "o"), JsonError);
  EXPECT_THROW(readJsonText(v, "a"), JsonError);
}

TEST(JsonReader, DottedPathsAndTheirErrors) {
  const json v = parseJsonObject(R"({"status":{"code":"200","inner":{"x":1}},"content":[],"flat":5})");
  EXPECT_EQ(readJsonInteger(v, "status.code"), 200);
  EXPECT_EQ(readJsonInteger(v, "status.inner.x"), 1);
  EXPECT_TRUE(readJsonArray(v, "content").empty());
  try {
    readJsonText(v, "status.missing");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "Value 'status.missing' not found");
  }
  // A path that steps into a non-object (flat is the number 5) is an error, and so is asking for
  // an array where an object sits.
  EXPECT_THROW(readJsonInteger(v, "flat.code"), JsonError);
  EXPECT_THROW(readJsonArray(v, "status"), JsonError);
}

TEST(JsonReader, TopMustBeAnObject) {
  for (const char* text : {"", "not json", "[1,2]", "\"x\"", "200", "{\"a\":", "{} trailing"})
    EXPECT_THROW(parseJsonObject(text), JsonError) << text;
  // 100000 open brackets check that deep nesting ends in JsonError rather than exhausting the
  // stack.
  const std::string deep(100000, '[');
  EXPECT_THROW(parseJsonObject(deep), JsonError);  // no crash on deep nesting either
}

TEST(JsonWriter, CompactWithUnicodeEscapes) {
  EXPECT_EQ(writeJsonStringArray("cnpjs", {"12345678000190"}), R"({"cnpjs":["12345678000190"]})");
  EXPECT_EQ(writeJsonStringArray("indexes", {}), R"({"indexes":[]})");
  EXPECT_EQ(writeJsonStringArray("indexes", {"a", "b"}), R"({"indexes":["a","b"]})");
  EXPECT_EQ(writeJsonStringArray("x", {"ç\n\"\\/\x7f\x1f\t"}), R"({"x":["\u00e7\u000a\"\\/)" "\x7f" R"(\u001f\u0009"]})");
  // Characters above U+FFFF come out as a UTF-16 surrogate pair.
  EXPECT_EQ(writeJsonStringArray("x", {"€😀"}), R"({"x":["\u20ac\ud83d\ude00"]})");
  // What it writes, nlohmann reads back to the same characters.
  const std::string tricky = "Ação \"x\" \\ \r\n € 😀";
  EXPECT_EQ(json::parse(writeJsonStringArray("k", {tricky}))["k"][0].get<std::string>(), tricky);
}
