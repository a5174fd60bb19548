// Libraries loaded at run time (Linux: dlopen; Windows: LoadLibrary), for a client library the
// machine may lack: its absence is then an error of the step that needs it, not a process that
// cannot start.
#pragma once

#include <string>
#include <vector>

namespace integrador::platform {

// The file name the system gives a shared library: "lib<base>.so.<major>" on Linux,
// "<base>.dll" on Windows.
std::string sharedLibraryName(const std::string& base, int major);

// Loads the first of `names` the system's loader finds, by its search rules (a name without a
// folder: the system's library folders; on Windows also the executable's folder). The library
// stays loaded until the process ends. Throws std::runtime_error naming what was tried and the
// loader's reason when none loads.
void* loadLibrary(const std::vector<std::string>& names);

// The address of `symbol` in a library from loadLibrary; nullptr when it has none.
void* librarySymbol(void* library, const char* symbol) noexcept;

}  // namespace integrador::platform
