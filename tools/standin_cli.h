// Command-line support shared by the stand-in tools: the common options and the wait for
// SIGINT/SIGTERM.
#pragma once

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

// The usage lines of the common options.
const char* commonUsage();

// Blocks SIGINT and SIGTERM in this thread and the threads it starts later; call first in main.
void blockStopSignals();

// Starts the server, prints where it listens (and writes the certificate), then waits for SIGINT
// or SIGTERM and stops it. Returns the process exit code.
int runUntilStopped(StandInServer& server, const CommonOptions& options, const std::string& path);

}  // namespace standin
