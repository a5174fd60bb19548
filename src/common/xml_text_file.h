// Writing an XML document received as text so that an XML reader gets back the same characters.
//
// The text (UTF-8 characters) is written in the encoding its XML declaration names, or in UTF-8
// when it has none, when it names UTF-8, or when it names an encoding this system does not know
// (the octets then stay as received). Characters the named encoding lacks become '?'. Line breaks
// follow the rule of saveTextToFile (every line ends in CR LF), no byte-order mark is added.
#pragma once

#include <string>
#include <string_view>

#include "common/file_writer.h"

namespace integrador {

// The value of `encoding` in an XML declaration at the start of the text (after an optional
// UTF-8 byte-order mark and white space); empty when there is none.
std::string declaredXmlEncoding(std::string_view text);

// The octets saveXmlTextToFile writes.
std::string encodeXmlText(const std::string& text);

// Raises FileWriteError when the file cannot be written.
void saveXmlTextToFile(const std::string& text, const std::string& path, WriteOptions options = {});

}  // namespace integrador
