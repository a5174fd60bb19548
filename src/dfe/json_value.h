// The JSON of the tax-receipt service: a small reader over nlohmann-json and the compact writer
// of the requests.
//
// Reader: the text must parse and hold an object at the top. Values are addressed by dotted paths
// ("status.code" is member "code" of member "status"). Integers come from JSON numbers without a
// fraction, from strings holding a decimal integer, or from booleans (true 1, false 0), within
// 32 bits. Text comes from strings (their value), numbers (their text), booleans ("true",
// "false") and null (empty). Every failure (unparsable text, missing path, a value that does not
// convert) raises JsonError with a message naming the path.
//
// Writer: an object with one member holding an array of strings, without blanks or line breaks;
// every character below code 32 or above 127 is written as \uXXXX (UTF-16 units, so characters
// past U+FFFF take two), '"' and '\' as \" and \\.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace integrador {

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text (moved in by the download) is released as soon as its value exists, so the two live
// together only while it is parsed.
nlohmann::json parseJsonObject(std::string text);

const nlohmann::json& jsonValueAt(const nlohmann::json& from, const std::string& path);
int32_t readJsonInteger(const nlohmann::json& from, const std::string& path);
std::string readJsonText(const nlohmann::json& from, const std::string& path);
const nlohmann::json& readJsonArray(const nlohmann::json& from, const std::string& path);
// The array readJsonArray would give, moved out of `from` (null there afterwards) rather than
// copied.
nlohmann::json takeJsonArray(nlohmann::json& from, const std::string& path);

// The conversions alone; `path` only names the value in the message.
int32_t jsonInteger(const nlohmann::json& value, const std::string& path);
std::string jsonText(const nlohmann::json& value, const std::string& path);

std::string writeJsonStringArray(const std::string& member, const std::vector<std::string>& values);

}  // namespace integrador
