// What the crash and power-cut trials share: the documents they feed the service, the dates that
// place them in the archive, and the checkers of what a trial leaves behind.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

namespace endstate {

// The number of trials per scenario (the environment variable `variable`, else `fallback`) and the
// seed of their instants (`seedVariable`, else a fixed one): a failing run is repeated by its seed.
int trials(const char* variable, int fallback);
unsigned seed(const char* seedVariable);

// Our authorised NFC-e fixture with number `number` (a distinct document each).
std::string nfce(int number);

// Dates a file 17 May 2024, noon: its archive folders are 202405/17.
void setDate(const std::string& path);

// Every regular file below `folder`, by its path relative to it.
std::map<std::string, std::string> filesBelow(const std::string& folder);

// The end state every scenario must reach: each expected document complete exactly where it
// belongs (`expectedPlaces`: the folders below `folder`, "" for itself), and nothing else (no
// temporary, no empty, no stray file). `contents` holds every document's bytes by name.
void checkEndState(const std::string& label, const std::string& folder,
                   const std::map<std::string, std::vector<std::string>>& expectedPlaces,
                   const std::map<std::string, std::string>& contents);

// Whatever carries a document's final name is whole (only a temporary may be partial).
void checkNoPartialFile(const std::string& label, const std::string& folder,
                        const std::map<std::string, std::string>& contents);

}  // namespace endstate
