// NSecurity: the cipher of the Oracle credential list.
//
// An enciphered value is the Base64 text of 8-byte Blowfish blocks in cipher-block chaining:
// first an enciphered initialisation vector (the chaining value of the second block), then the
// full 8-byte blocks of the password, then a last block with the remaining 0 to 7 bytes, zero
// padding and, in its eighth byte, the number of those remaining bytes. The password's bytes
// are Windows-1252 text; the functions here take and give UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace integrador {

using BlowfishKey = std::array<uint8_t, 16>;
using BlowfishBlock = std::array<uint8_t, 8>;

class NSecurityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws NSecurityError "Invalid Base64 Character" for a character outside the Base64 alphabet
// (every character below "+" or above "z" among them) and "Invalid file format" when the blocks
// do not make up a value (fewer than two, a partial block, a count above 7).
std::string decryptPassword(const std::string& text, const BlowfishKey& key);

// decryptPassword, with every error giving an empty text.
std::string tryDecryptPassword(const std::string& text, const BlowfishKey& key) noexcept;

// The enciphered value of `password` with the given initialisation vector. Throws
// NSecurityError when the password holds a character that Windows-1252 cannot write.
std::string encryptPassword(const std::string& password, const BlowfishKey& key, const BlowfishBlock& iv);

}  // namespace integrador
