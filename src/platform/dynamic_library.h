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

// Restricts, for the rest of the process, where the system looks for a library loaded by name:
// on Windows, System32 and the folders of addLibraryFolder only; never the program's folder, the
// current folder or PATH, where a file someone else put there under a system DLL's name would run
// inside the service (or inside an administrator's console). Linux: nothing to restrict (the
// loader searches the system's folders and those its environment names). The programs call it
// first, before anything loads a library (the system DLLs outside Windows' known DLLs are
// delay-loaded for that reason). Throws std::runtime_error with the system's reason.
void restrictLibrarySearch();

// Adds `folder` to that search, on purpose: the folder of a database client chosen by the
// configuration, whose own libraries lie beside it. Linux: nothing. False, with the system's
// reason in `error`, when it is refused.
bool addLibraryFolder(const std::string& folder, std::string& error);

// Where a library of the system's own places is loaded from, in order: on Linux its name (the
// loader's search); on Windows the full paths of `fileName` in the program's folder, then in
// System32 (never a bare name, which the search would resolve elsewhere).
std::vector<std::string> systemLibraryPlaces(const std::string& fileName);

// Loads the first of `names` the system's loader finds: a bare name by the search above (on
// Windows, System32 and the added folders); a path, that file (relative: to the current folder),
// with its own dependencies, and what it loads by name later, from its folder too (on Windows the
// folder is added to the search). The library stays loaded until the process ends. Throws
// std::runtime_error naming what was tried and the loader's reason when none loads.
void* loadLibrary(const std::vector<std::string>& names);

// The address of `symbol` in a library from loadLibrary; nullptr when it has none.
void* librarySymbol(void* library, const char* symbol) noexcept;

}  // namespace integrador::platform
