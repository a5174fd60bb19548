#include "common/ini_file.h"

#include <cctype>

#include "common/decimal_text.h"
#include "common/encoding.h"
#include "common/files.h"

namespace integrador {
namespace {

constexpr size_t kMaxValue = 2047;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Cuts to at most kMaxValue characters (code points), never inside a UTF-8 sequence.
std::string cutValue(const std::string& v) {
  size_t chars = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80) {
      if (chars == kMaxValue) return v.substr(0, i);
      ++chars;
    }
  }
  return v;
}

// Windows' profile reader drops one pair of matching quotes around the whole value.
std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

IniFile::IniFile(const std::string& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return;
  loaded_ = true;
  utf8WithoutMark_ = looksLikeUtf8WithoutMark(*bytes);
  parse(decodeTextFile(*bytes));
}

void IniFile::parse(const std::string& text) {
  std::map<std::string, std::string>* current = nullptr;
  std::string currentName;
  std::map<std::string, std::string> spelling;  // first spelling of each section
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      const std::string written = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      const std::string name = lower(written);
      if (!sections_.count(name)) {
        entries_.push_back(Entry{written, ""});
        spelling[name] = written;
      }
      current = &sections_[name];
      currentName = spelling[name];
      continue;
    }
    const size_t eq = line.find('=');
    if (current == nullptr || eq == std::string::npos) continue;
    const std::string writtenKey = trim(line.substr(0, eq));
    const std::string key = lower(writtenKey);
    if (key.empty() || current->count(key)) continue;
    (*current)[key] = cutValue(unquote(trim(line.substr(eq + 1))));
    entries_.push_back(Entry{currentName, writtenKey});
  }
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  const auto s = sections_.find(lower(section));
  if (s == sections_.end()) return defaultValue;
  const auto k = s->second.find(lower(key));
  if (k == s->second.end()) return defaultValue;
  return k->second;
}

bool IniFile::hasKey(const std::string& section, const std::string& key) const {
  const auto s = sections_.find(lower(section));
  return s != sections_.end() && s->second.count(lower(key)) != 0;
}

bool parseIniInteger(const std::string& text, int32_t& out) {
  std::string_view hex;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = std::string_view(text).substr(2);
  } else if (text.size() > 1 && text[0] == '$') {
    hex = std::string_view(text).substr(1);
  } else {
    return parseDecimalInt32(text, out);
  }
  uint64_t value = 0;
  for (const char c : hex) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFULL) return false;
  }
  out = static_cast<int32_t>(static_cast<uint32_t>(value));  // hexadecimal fills the 32 bits: 0xFFFFFFFF is -1
  return true;
}

int32_t IniFile::readInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
  int32_t v = 0;
  return parseIniInteger(readString(section, key, ""), v) ? v : defaultValue;
}

}  // namespace integrador
