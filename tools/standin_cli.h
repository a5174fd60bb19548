// Command-line support shared by the stand-in tools: the common options and the wait for
// SIGINT/SIGTERM.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin_server.h"

namespace standin {

struct CommonOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  bool https = false;
  std::string certOut;  // where to write the self-signed certificate (PEM) for the client's CA setting
  Misbehaviour misbehaviour;
};

// Takes the common option at args[i] (and its value), advancing i; false when it is not one.
// Throws std::invalid_argument for a missing or bad value.
bool parseCommonOption(const std::vector<std::string>& args, size_t& i, CommonOptions& options);

// `text` as a whole number from 0 to `most`; std::invalid_argument "bad number for <option>:
// <text>" otherwise.
long parseNumber(const std::string& text, const std::string& option, long most = 2147483647L);

// The usage lines of the common options.
const char* commonUsage();

// Blocks SIGINT and SIGTERM in this thread and the threads it starts later; call first in main.
void blockStopSignals();

// Waits until SIGINT or SIGTERM arrives (blocked first by blockStopSignals).
void waitForStopSignal();

// Starts the server, prints where it listens (and writes the certificate), then waits for SIGINT
// or SIGTERM and stops it. Returns the process exit code.
int runUntilStopped(StandInServer& server, const CommonOptions& options, const std::string& path);

// The whole life of a stand-in tool. Blocks the stop signals, reads the command line: the common
// options, --help (prints `usage`), and the tool's own options, each followed by one value and
// handed to `ownOption`, which answers false for an option it does not know. Then `build` makes
// the server (it may throw std::invalid_argument for a bad value) and runUntilStopped runs it at
// `path`. Exit code: 0, 2 for a wrong command line (with the usage on stderr), 1 for any other
// failure.
int runStandInTool(int argc, char** argv, const std::string& usage, const std::string& path,
                   const std::function<bool(const std::string& option, const std::string& value)>& ownOption,
                   const std::function<std::unique_ptr<StandInServer>(const CommonOptions&)>& build);

// The content of a file named on the command line; std::invalid_argument when it cannot be read.
std::string readDocumentFile(const std::string& path);

// The file name without its folders.
std::string baseName(const std::string& path);

}  // namespace standin
