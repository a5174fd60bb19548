// Windows-1252 for libxml2 where it has no converter of its own: a libxml2 built without iconv
// (the Windows build's) knows UTF-8, UTF-16, ISO-8859-1 and ASCII only, while the documents of
// Portuguese Windows systems often declare windows-1252.
#pragma once

#include <libxml/encoding.h>

namespace integrador {

// Registers windowsCp1252Handler() under "WINDOWS-1252" (and "CP1252") once, unless libxml2
// already finds a converter for that name (iconv's, on Linux). Call after xmlInitParser and
// before parsing; thread-safe, cheap after the first call. Never throws.
void ensureWindows1252Encoding();

// The handler: Windows-1252 in, UTF-8 out (the five octets Windows-1252 leaves undefined become
// the control characters of the same value, as Windows does). Not registered by itself.
xmlCharEncodingHandler* windowsCp1252Handler();

}  // namespace integrador
