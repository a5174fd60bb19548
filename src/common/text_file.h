// Text files in the form the rest of the back office reads: CR LF line ends, no byte-order mark.
//
// Line-break rule: every CR LF pair, lone CR and lone LF ends a line; every line, the last one
// included, is written followed by CR LF; a final line break does not start a further line; an
// empty text gives an empty file.
#pragma once

#include <string>
#include <string_view>

#include "common/file_writer.h"

namespace integrador {

// The line-break rule on octets; the octets between line breaks are not touched.
std::string normalizeLineBreaks(std::string_view text);

// Writes normalizeLineBreaks(octets) with writeFileBytes, converted piece by piece: no copy of
// the whole is made.
void writeFileWithLineBreaks(const std::string& path, std::string_view octets, WriteOptions options = {});

// Writes a UTF-8 text as Windows-1252 (one octet per character, '?' for characters the code
// page lacks) with the line-break rule, piece by piece as well. Raises FileWriteError when the
// file cannot be written.
void saveTextToFile(std::string_view text, const std::string& path, WriteOptions options = {});

}  // namespace integrador
