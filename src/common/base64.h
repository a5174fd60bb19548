// Base64 of the standard alphabet (RFC 4648: "A"-"Z", "a"-"z", "0"-"9", "+", "/", fill "=").
//
// decodeBase64 reads the text as one unbroken Base64 string: it takes whole groups of four
// characters from the start and ignores a final group of fewer than four; the result is one
// octet shorter when the last character of the last group is "=", two when the one before it is
// "=" as well. A character outside the alphabet (line breaks and blanks included), or a "=" that
// is not part of that final fill, raises Base64Error: a document is never written from octets
// that were guessed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace integrador {

class Base64Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string decodeBase64(std::string_view text);

// Standard Base64 with "=" fill, no line breaks.
std::string encodeBase64(std::string_view bytes);

}  // namespace integrador
