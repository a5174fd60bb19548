#include "database/credential_list.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/ascii_text.h"
#include "common/file_writer.h"
#include "common/files.h"
#include "database/value_text.h"
#include "platform/file_system.h"
#include "platform/random.h"

namespace integrador {

namespace {

void randomBytes(uint8_t* out, size_t n) { platform::fillRandom(out, n); }

}  // namespace

std::string CredentialList::value(std::string_view name) const {
  for (const auto& [n, v] : entries) {
    if (sameTextAscii(n, name)) return v;
  }
  return {};
}

std::string CredentialList::decrypt(const std::string& value) const {
  if (!key) return {};
  return tryDecryptPassword(value, *key);
}

CredentialList readCredentialList(const std::string& path) {
  CredentialList list;
  int error = 0;
  // Links followed, as for every file of the operator's (readFileBytes).
  if (!platform::OpenFile::forReading(path, error, platform::OpenFile::Links::Follow).isOpen()) {
    if (error != ENOENT) list.unreadable = platform::errorText(error);
    return list;
  }
  const auto lines = readTextLines(path);
  if (!lines) {
    list.unreadable = "its text cannot be read";
    return list;
  }
  for (const auto& raw : *lines) {
    const std::string_view line = trimBlanks(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name(trimBlanks(line.substr(0, eq)));
    std::string value(trimBlanks(line.substr(eq + 1)));
    if (sameTextAscii(name, "KEY")) {
      if (!list.key) list.key = keyFromHex(value);
      continue;
    }
    list.entries.emplace_back(std::move(name), std::move(value));
  }
  return list;
}

std::string makeCredentialFile(const BlowfishKey& key, const std::vector<std::string>& passwords) {
  if (passwords.size() > 11) throw NSecurityError("at most 11 passwords (APPUSER.1 to APPUSER.11)");
  std::string text =
      "; Oracle application-user credentials of srvIntegradorNDD: deployment data, keep readable by its owner only.\r\n"
      "; KEY is the Blowfish key; each APPUSER.n is an enciphered candidate password.\r\n";
  text += "KEY=" + keyToHex(key) + "\r\n";
  for (int n = 1; n <= 23; ++n) {
    const char* group = n <= 11 ? "APPUSER." : n <= 22 ? "DBAUSER." : "SUPUSER.";
    std::string value;
    if (n <= static_cast<int>(passwords.size())) {
      BlowfishBlock iv{};
      randomBytes(iv.data(), iv.size());
      value = encryptPassword(passwords[static_cast<size_t>(n - 1)], key, iv);
    }
    text += group + std::to_string(n) + "=" + value + "\r\n";
  }
  return text;
}

void writeCredentialFile(const std::string& path, const std::string& content) {
  // Whole or not at all, and on the disk when this returns: a power cut must not leave the
  // service with an empty credential list.
  try {
    writeFileBytes(path, content, WriteOptions{.ownerOnly = true, .durable = true, .atomic = true});
  } catch (const FileWriteError& e) {
    throw std::runtime_error("cannot write " + path + ": " + platform::errorText(e.errorNumber()));
  }
}

BlowfishKey randomBlowfishKey() {
  BlowfishKey key{};
  randomBytes(key.data(), key.size());
  return key;
}

std::string keyToHex(const BlowfishKey& key) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const uint8_t b : key) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<BlowfishKey> keyFromHex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  BlowfishKey key{};
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

int32_t readCredentialIndexFile(const std::string& path) {
  const auto lines = readTextLines(path);
  if (!lines || lines->size() != 1) return -1;
  int32_t n = 0;
  return parseIntegerText((*lines)[0], n) ? n : -1;
}

}  // namespace integrador
