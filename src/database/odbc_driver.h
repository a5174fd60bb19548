// The ODBC driver an ODBC connection text names, and the folder of its library: the folder of the
// database's client (Oracle's driver lies beside oci.dll and the client's other libraries, which
// it loads by name).
#pragma once

#include <string>

namespace integrador {

// The value of `key` (case-insensitive) in an ODBC connection text ("DRIVER={Oracle in
// OraClient19Home1};DBQ=...;UID=..."): braces taken off, "}}" read as "}" inside them; empty when
// the key is not there.
std::string odbcConnectionValue(const std::string& connectionText, const std::string& key);

// The folder of the driver library the connection text names, as the machine's ODBC settings
// record it: its DRIVER (a registered driver's name, or a library's path), else its DSN (a system
// data source's driver). Empty when neither is known (on Linux always but for a path: its driver
// manager keeps its settings in files, and its loader needs no folder added).
std::string odbcDriverFolder(const std::string& connectionText);

}  // namespace integrador
