// The Oracle credential list: candidate passwords of the application user, enciphered, with the
// key that deciphers them. Deployment data, kept in the file "oraSenhas.txt" beside the
// executable (readable by its owner only), never in the program.
//
// File format (text, UTF-8 or Windows-1252, CR LF or LF):
//   ; comment lines (";" or "#") and blank lines are ignored
//   KEY=<32 hexadecimal digits: the 16-byte Blowfish key>
//   APPUSER.1=<enciphered value (NSecurity)>
//   ...
//   SUPUSER.23=<...>
// Every NAME=VALUE line but KEY is one line of the list, in file order; names are compared
// without regard to case. The tool oracle-credentials writes the list in the shape the logon
// walk expects: APPUSER.1 to APPUSER.11, DBAUSER.12 to DBAUSER.22, SUPUSER.23.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/nsecurity.h"

namespace integrador {

inline constexpr const char* kCredentialFileName = "oraSenhas.txt";

struct CredentialList {
  std::vector<std::pair<std::string, std::string>> entries;  // name, value, in file order
  std::optional<BlowfishKey> key;                            // none when missing or malformed
  // Why a file that is there could not be read (empty when it was read, or is not there): such a
  // list is not an empty one, whose logons would be tried with the default password alone.
  std::string unreadable;

  size_t lineCount() const { return entries.size(); }
  // The value of the first line with that name, or "" when there is none.
  std::string value(std::string_view name) const;
  // tryDecryptPassword of a value; "" without a key.
  std::string decrypt(const std::string& value) const;
};

// Reads the file; a missing file gives an empty list, one that cannot be read (the service's
// account may not, a link planted at its name) an empty list that says why. Never throws.
CredentialList readCredentialList(const std::string& path);

// The entry number held by "indice.txt" (one line, an integer), or -1. Never throws.
int32_t readCredentialIndexFile(const std::string& path);

// The file text (CR LF lines) for up to 11 passwords, as APPUSER.1... with fresh random
// initialisation vectors; the remaining lines of the 23-line shape are written with empty values.
// Throws NSecurityError for more than 11 passwords or one that Windows-1252 cannot write.
std::string makeCredentialFile(const BlowfishKey& key, const std::vector<std::string>& passwords);

// Writes the file readable and writable by its owner only, whole (under a temporary name first)
// and flushed to the disk with its folder before returning. Throws std::runtime_error.
void writeCredentialFile(const std::string& path, const std::string& content);

// 16 random bytes from the system's generator.
BlowfishKey randomBlowfishKey();

// "00112233..." (32 upper-case hex digits) and back; nothing when the text is not 32 hex digits.
std::string keyToHex(const BlowfishKey& key);
std::optional<BlowfishKey> keyFromHex(std::string_view hex);

}  // namespace integrador
