// The folder where the system keeps every file but the documents: Parametros.ini, Folders.txt,
// Agents.txt, indice.txt, Log/ and the exchange files.
//
// By default it is the executable's folder; the command line's --dir (and tests) replace it with
// setAppPath. The text always ends in a separator. Set it before any integrator exists; it is read
// without a lock (one service thread).
#pragma once

#include <string>

namespace integrador {

std::string getAppPath();
void setAppPath(const std::string& folder);

// Full path of the running executable ("/proc/self/exe"), or empty when unknown.
std::string executablePath();

}  // namespace integrador
