// The tax-receipt service's JSON: any text read as getPendentsDfe and updatePendentsDfe read an
// answer (parseJsonObject, readJsonInteger, readJsonArray, readJsonText on every member a
// document has, the Base64 of its XML, the name its file would get), and the writer of the
// requests on texts cut from the same input, read back.
//
// Properties, besides the sanitizers: the reader fails only with JsonError (Base64Error and
// EConvertError for the document's content and its name's parts); a file name made from an
// answer never leaves the integration folder when it passes isPlainFileName; a written request is
// ASCII, parses, and gives back every text (invalid UTF-8 as U+FFFD, as the writer documents it).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/conversions.h"
#include "common/encoding.h"
#include "common/safe_path.h"
#include "dfe/dfe_files.h"
#include "dfe/json_value.h"
#include "fuzz_support.h"

using namespace integrador;

namespace {

template <typename F>
void tolerating(F&& read) {
  try {
    read();
  } catch (const JsonError&) {
  }
}

// Reads one document of "content" as getPendentsDfe does.
void readDocument(const nlohmann::json& document) {
  std::string values[6];  // operacao, index, und, num_pdv, serial, xml_recibo
  const char* members[] = {"operacao", "index", "und", "num_pdv", "serial", "xml_recibo"};
  for (int i = 0; i < 6; ++i) tolerating([&] { values[i] = readJsonText(document, members[i]); });
  for (const char* member : {"id", "cnpj", "mod", "serie", "coo", "nnf", "data_hora", "chave_acesso", "integrado", "xml"})
    tolerating([&] { (void)readJsonText(document, member); });
  try {
    (void)decodeBase64(values[5]);
  } catch (const Base64Error&) {
  }
  try {
    if (const auto suffix = dfeFileSuffix(values[0], values[2], values[3], values[4])) {
      const std::string name = values[1] + *suffix;
      if (isPlainFileName(name))
        FUZZ_CHECK(fuzzsupport::whyItLeaves(name).empty(), "file name \"" + name + "\": " + fuzzsupport::whyItLeaves(name));
    }
  } catch (const EConvertError&) {
  }
}

void readAnswer(const std::string& text) {
  nlohmann::json answer;
  try {
    answer = parseJsonObject(text);
  } catch (const JsonError&) {
    return;
  }
  tolerating([&] { (void)readJsonInteger(answer, "status.code"); });
  tolerating([&] { (void)readJsonInteger(answer, "content"); });
  tolerating([&] { (void)readJsonText(answer, "status.message"); });
  tolerating([&] {
    const nlohmann::json& content = readJsonArray(answer, "content");
    for (const auto& document : content)
      if (document.is_object()) readDocument(document);
  });
  // Every member of the top object and of the objects directly below it, by its dotted path.
  for (auto member = answer.begin(); member != answer.end(); ++member) {
    const std::string name = member.key();
    tolerating([&] { (void)readJsonInteger(answer, name); });
    tolerating([&] { (void)readJsonText(answer, name); });
    if (!member.value().is_object()) continue;
    for (auto below = member.value().begin(); below != member.value().end(); ++below) {
      const std::string path = name + "." + below.key();
      tolerating([&] { (void)readJsonInteger(answer, path); });
      tolerating([&] { (void)readJsonText(answer, path); });
    }
  }
}

// The text as the writer promises to give it back: each invalid UTF-8 sequence as U+FFFD.
std::string repaired(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) appendUtf8(out, nextCodePoint(s, i));
  return out;
}

void writeAndReadBack(std::string_view input) {
  // The member name, then the texts of the array: the input cut at every NUL byte.
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    const size_t end = input.find('\0', start);
    pieces.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string member = pieces.front();
  const std::vector<std::string> values(pieces.begin() + 1, pieces.end());
  const std::string text = writeJsonStringArray(member, values);
  for (const char c : text)
    FUZZ_CHECK(c >= 32 && c <= 127, "the request holds the octet " + std::to_string(static_cast<unsigned char>(c)));
  nlohmann::json back;
  try {
    back = parseJsonObject(text);
  } catch (const JsonError& e) {
    FUZZ_CHECK(false, std::string("the request does not read back: ") + e.what() + "\n" + text);
  }
  FUZZ_CHECK(back.size() == 1 && back.begin().key() == repaired(member), "member name of " + text);
  const nlohmann::json& array = back.begin().value();
  FUZZ_CHECK(array.is_array() && array.size() == values.size(), "array of " + text);
  for (size_t i = 0; i < values.size(); ++i)
    FUZZ_CHECK(array[i].is_string() && array[i].get<std::string>() == repaired(values[i]),
               "text " + std::to_string(i) + " of " + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  readAnswer(std::string(input));
  writeAndReadBack(input);
  return 0;
}
