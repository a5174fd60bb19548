// `srvIntegradorNDD [--dir DIR] --check`: what an installer runs before enabling the service, and
// what support runs when documents stop arriving.
//
// It reads the files the service reads in getAppPath() (Parametros.ini, Folders.txt,
// oraSenhas.txt, indice.txt) and tries, with the service's own logins and time-outs, only what the
// configuration uses: the integration folders, the back-office database and its tables, the two
// web services. Each check prints one line, "OK", "WARN" or "FAIL", its subject and the reason;
// the effective settings follow the Parametros.ini line, each with where it came from. When this
// instance is installed under a confining service manager (the systemd unit), one WARN line names
// the folders of the configuration that the unit does not let the service write into.
//
// Guarantees: it changes nothing. No document is read, moved, downloaded or acknowledged, no web
// service operation is called (an HTTP GET of the service's address only), nothing is written to a
// database (one query per table that reads no row), no file or folder is created, and no daily-log
// entry is written. Passwords, the TokenID and the ODBC template are never printed. Every wait is
// bounded by the service's own time-outs.
#pragma once

#include <ostream>

namespace integrador {

// Runs every check, printing to `out`; 0 when no check failed, 1 otherwise. Never throws.
int runOperatorCheck(std::ostream& out);

}  // namespace integrador
