// Read-only INI file with the Windows private-profile rules.
//
// Sections and keys are compared without regard to (ASCII) case; the first occurrence of a
// section or key wins; blanks around names and values are removed, then one pair of matching
// quotes (' or ") around a whole value, and a value keeps at most 2047 characters. The file is decoded as decodeTextFile does (ANSI or a byte-order mark), so
// values are UTF-8. A missing or unreadable file behaves as an empty one; nothing here throws.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace integrador {

class IniFile {
 public:
  IniFile() = default;
  // Loads `path`; `loaded()` tells whether the file could be read.
  explicit IniFile(const std::string& path);

  bool loaded() const { return loaded_; }
  // Whether the file, read as Windows-1252 (it has no byte-order mark), was written as UTF-8 with
  // accented letters (looksLikeUtf8WithoutMark): they read as two or three letters each.
  bool utf8WithoutMark() const { return utf8WithoutMark_; }

  std::string readString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

  // Decimal text, or hexadecimal after "0x" (any case) when the value is longer than two
  // characters; an empty, missing or unreadable value (or one outside 32 bits) gives the default.
  int32_t readInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;

  // Whether the key is in the file (with any value, empty included).
  bool hasKey(const std::string& section, const std::string& key) const;

  // Every section and key the file holds, as written, in file order (first occurrences only):
  // a section appears once with an empty key where it first begins, then each of its keys.
  struct Entry {
    std::string section;
    std::string key;
  };
  const std::vector<Entry>& entries() const { return entries_; }

  // Parses INI text already decoded to UTF-8 (used by the constructor; handy for tests).
  void parse(const std::string& text);

 private:
  bool loaded_ = false;
  bool utf8WithoutMark_ = false;
  std::map<std::string, std::map<std::string, std::string>> sections_;  // lower-case names
  std::vector<Entry> entries_;
};

// The integer rule of IniFile::readInteger on a bare value; false when it is not a number.
bool parseIniInteger(const std::string& text, int32_t& out);

}  // namespace integrador
