// The INI reader on any file: Parametros.ini as an operator may leave it (any bytes, ANSI or a
// byte-order mark, any line breaks).
//
// Properties, besides the sanitizers: every key the reader lists is found with its value, under
// any letter case of its section and key; no key is listed twice; a value holds no line break and
// at most 2047 characters; a value of plain decimal digits reads as that integer.
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include "common/ini_file.h"
#include "fuzz_support.h"

using integrador::IniFile;

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

size_t characters(const std::string& utf8) {
  size_t n = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = fuzzsupport::tempFolder() + "Parametros.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0, "cannot write " + g_path);
  FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size), "cannot write " + g_path);
  ::close(fd);

  const IniFile ini(g_path);
  FUZZ_CHECK(ini.loaded(), "a readable file did not load");

  const std::string absent = "\n";  // no value can hold a line break
  std::set<std::pair<std::string, std::string>> listed;
  for (const IniFile::Entry& e : ini.entries()) {
    FUZZ_CHECK(listed.insert({lower(e.section), lower(e.key)}).second, "[" + e.section + "] " + e.key + " listed twice");
    if (e.key.empty()) continue;
    const std::string value = ini.readString(e.section, e.key, absent);
    FUZZ_CHECK(value != absent && ini.hasKey(e.section, e.key), "[" + e.section + "] " + e.key + " listed but not found");
    FUZZ_CHECK(ini.readString(upper(e.section), upper(e.key), absent) == value &&
                   ini.readString(lower(e.section), lower(e.key), absent) == value,
               "[" + e.section + "] " + e.key + " depends on letter case");
    FUZZ_CHECK(value.find('\n') == std::string::npos, "[" + e.section + "] " + e.key + " holds a line break");
    FUZZ_CHECK(characters(value) <= 2047, "[" + e.section + "] " + e.key + " holds " + std::to_string(characters(value)));
    const int32_t number = ini.readInteger(e.section, e.key, -7);
    if (!value.empty() && value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos)
      FUZZ_CHECK(number == std::stoi(value), "[" + e.section + "] " + e.key + " = " + value + " read as " +
                                                 std::to_string(number));
  }
  return 0;
}
