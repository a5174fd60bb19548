/*
 * Implements the service's JSON reader and its request writer. A read resolves a dotted path by
 * walking object members one name at a time, then converts the value it found with jsonInteger or
 * jsonText; the read* functions join those two steps. takeJsonArray moves a subtree out so the
 * caller can release it piece by piece. The writer builds its text by hand, escaping every
 * character above 127.
 */
#include "dfe/json_value.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/decimal_text.h"
#include "common/encoding.h"

namespace integrador {
namespace {

using json = nlohmann::json;

void appendEscape(std::string& out, unsigned unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

void appendString(std::string& out, const std::string& s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const char32_t cp = nextCodePoint(s, i);
    if (cp == '"') out += "\\\"";
    else if (cp == '\\') out += "\\\\";
    else if (cp < 32 || (cp > 127 && cp < 0x10000)) appendEscape(out, static_cast<unsigned>(cp));
    else if (cp >= 0x10000) {
      // Example: U+1F600 gives v = 0xF600, so the pair is 0xD83D then 0xDE00.
      const char32_t v = cp - 0x10000;
      appendEscape(out, 0xD800 + static_cast<unsigned>(v >> 10));
      appendEscape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else out += static_cast<char>(cp);
  }
  out += '"';
}

}  // namespace

json parseJsonObject(std::string text) {
  json value;
  try {
    value = json::parse(text);
  } catch (const json::exception& e) {
    throw JsonError(std::string("Invalid JSON: ") + e.what());
  }
  // Swapping with an empty string releases the buffer itself, which clear() alone would not.
  std::string().swap(text);
  if (!value.is_object()) throw JsonError("The JSON text is not an object");
  return value;
}

namespace {

// The value at a dotted path, for a value that may be changed or not.
template <typename Json>
Json& valueAt(Json& from, const std::string& path) {
  Json* node = &from;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    // For "status.code" the first pass looks up "status" and the second "code"; "a..b" would look
    // up a member named "".
    const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A non-object on the way and a missing member both give the same "not found" message.
    if (!node->is_object()) throw JsonError("Value '" + path + "' not found");
    const auto it = node->find(name);
    if (it == node->end()) throw JsonError("Value '" + path + "' not found");
    node = &*it;
    if (dot == std::string::npos) return *node;
    start = dot + 1;
  }
}

template <typename Json>
Json& arrayAt(Json& from, const std::string& path) {
  Json& value = valueAt(from, path);
  if (!value.is_array()) throw JsonError("Value '" + path + "' is not an array");
  return value;
}

}  // namespace

const json& jsonValueAt(const json& from, const std::string& path) { return valueAt(from, path); }

int32_t jsonInteger(const json& value, const std::string& path) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer() || value.is_number_unsigned()) {
    // Values outside the int32 range fall through to the throw; 2147483648 fails while 2147483647
    // converts.
    if (value.is_number_unsigned() ? value.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
                                   : (value.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                      value.get<int64_t>() <= std::numeric_limits<int32_t>::max()))
      return static_cast<int32_t>(value.get<int64_t>());
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // 3.0 converts to 3; 3.5, NaN and the infinities fall through to the throw.
    if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() &&
        d <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(d);
  } else if (value.is_string()) {
    int32_t out = 0;
    if (parseDecimalInt32(value.get<std::string>(), out)) return out;
  }
  // The value is dumped ASCII-only and cut to 64 characters, which keeps the message short even
  // for a large value.
  throw JsonError("Value '" + path + "' is not an integer: " + value.dump(-1, ' ', true).substr(0, 64));
}

std::string jsonText(const json& value, const std::string& path) {
  if (value.is_string()) return value.get<std::string>();
  // A null maps to empty text, so a null required member reads as "" rather than failing.
  if (value.is_null()) return {};
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // A number keeps nlohmann's own text: 12 gives "12" and 1.5 gives "1.5".
  if (value.is_number()) return value.dump();
  throw JsonError("Value '" + path + "' is not a text");
}

int32_t readJsonInteger(const json& from, const std::string& path) { return jsonInteger(jsonValueAt(from, path), path); }

std::string readJsonText(const json& from, const std::string& path) { return jsonText(jsonValueAt(from, path), path); }

const json& readJsonArray(const json& from, const std::string& path) { return arrayAt(from, path); }

json takeJsonArray(json& from, const std::string& path) {
  json& value = arrayAt(from, path);
  json array = std::move(value);
  // The emptied slot is set to null so that `from` is left with that member holding null.
  value = nullptr;
  return array;
}

// Example: member "cnpjs" with {"123"} gives {"cnpjs":["123"]}.
std::string writeJsonStringArray(const std::string& member, const std::vector<std::string>& values) {
  std::string out = "{";
  appendString(out, member);
  out += ":[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    appendString(out, values[i]);
  }
  out += "]}";
  return out;
}

}  // namespace integrador
