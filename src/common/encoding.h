// Text encodings at the edges of the system.
//
// Inside, every string is UTF-8. The daily log and the files written with saveTextToFile are
// Windows-1252 (the ANSI code page of Portuguese Windows systems); the INI and list files may be
// Windows-1252 or carry a byte-order mark for UTF-8 or UTF-16. These functions never throw on bad
// input: an invalid UTF-8 sequence, or a character Windows-1252 cannot hold, becomes '?', the code
// page's default character.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace integrador {

// UTF-8 to Windows-1252; characters outside the code page become '?'.
std::string utf8ToCp1252(std::string_view utf8);

// The same octets handed to `sink` piece by piece (pieces of about 64 KiB), for texts too large to
// convert in one string.
void utf8ToCp1252Pieces(std::string_view utf8, const std::function<void(std::string_view)>& sink);

// Windows-1252 to UTF-8. The five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same value, as Windows does.
std::string cp1252ToUtf8(std::string_view cp1252);

// The code point of one Windows-1252 octet.
char32_t cp1252CodePoint(unsigned char octet);

// UTF-16 (little- or big-endian, no byte-order mark in `bytes`) to UTF-8; unpaired surrogates
// become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Decodes a whole text file: a UTF-8 or UTF-16 byte-order mark selects that encoding (and is
// dropped); without one the bytes are Windows-1252.
std::string decodeTextFile(std::string_view bytes);

// Whether text that decodeTextFile reads as Windows-1252 (no byte-order mark) was written as UTF-8:
// it holds non-ASCII octets and every one of them belongs to a valid UTF-8 sequence (Windows-1252
// letters between ASCII ones almost never do). Such a file's accented letters read wrongly.
bool looksLikeUtf8WithoutMark(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t cp);

// Decodes the UTF-8 sequence at s[i] (i < s.size()) and advances i past it. An invalid sequence
// gives U+FFFD: i then moves one octet on, or past a whole overlong, surrogate or out-of-range one.
char32_t nextCodePoint(std::string_view s, size_t& i);

}  // namespace integrador
