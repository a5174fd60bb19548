#include "standin_cli.h"

#include <csignal>
#include <iostream>
#include <stdexcept>

#include "common/files.h"

namespace standin {
namespace {

// Returns the argument after args[i] and leaves i on it. For example, with {"--port", "8080"} and
// i 0 it returns "8080" and i becomes 1, so the caller's loop increment moves past the value.
const std::string& value(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) throw std::invalid_argument("missing value after " + args[i]);
  return args[++i];
}

// Uses the default upper bound of parseNumber, so the cast to int cannot truncate.
int number(const std::string& text, const std::string& option) { return static_cast<int>(parseNumber(text, option)); }

}  // namespace

long parseNumber(const std::string& text, const std::string& option, long most) {
  try {
    size_t used = 0;
    // std::stol skips leading whitespace and accepts a sign. It throws for text with no digits or
    // out of the long range, and both cases end in the common message below.
    const long n = std::stol(text, &used);
    // used must reach the end, so "12x" (used 2) is refused. A negative value such as "-5" parses
    // but fails the range check.
    if (used == text.size() && n >= 0 && n <= most) return n;
  } catch (const std::exception&) {
  }
  throw std::invalid_argument("bad number for " + option + ": " + text);
}

bool parseCommonOption(const std::vector<std::string>& args, size_t& i, CommonOptions& o) {
  const std::string& a = args[i];
  if (a == "--host") o.host = value(args, i);
  else if (a == "--port") o.port = number(value(args, i), a);
  else if (a == "--https") o.https = true;
  else if (a == "--cert-out") o.certOut = value(args, i);
  else if (a == "--delay") o.misbehaviour.delayMs = number(value(args, i), a) * 1000;
  else if (a == "--http-500") o.misbehaviour.http500 = true;
  else if (a == "--soap-fault") o.misbehaviour.soapFault = true;
  else if (a == "--malformed") o.misbehaviour.malformed = true;
  else if (a == "--only") o.misbehaviour.onlyFor = value(args, i);
  else return false;
  return true;
}

const char* commonUsage() {
  return "  --host ADDR        address to listen on (default 127.0.0.1)\n"
         "  --port N           port (default: any free port, printed at start)\n"
         "  --https            HTTPS with a self-signed certificate made at start\n"
         "  --cert-out FILE    write that certificate (PEM, no key) for the CertificadoCA setting\n"
         "  --delay SECONDS    wait before answering\n"
         "  --http-500         answer HTTP 500 with a plain body\n"
         "  --soap-fault       answer a SOAP fault\n"
         "  --malformed        answer a result the client cannot parse\n"
         "  --only KIND        misbehave only for requests of this kind\n";
}

void blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked rather than handled, so the signals stay pending until sigwait takes them and never
  // interrupt a server thread.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForStopSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  // Returns on the first of the two signals; which one it was is not used.
  sigwait(&set, &sig);
}

int runUntilStopped(StandInServer& server, const CommonOptions& options, const std::string& path) {
  server.setMisbehaviour(options.misbehaviour);
  server.setReporter([](const std::string& line) { std::cout << line << std::endl; });
  server.start(options.port, options.host);
  std::cout << "listening on " << server.baseUrl() << path << std::endl;
  // Without --https there is no certificate, so --cert-out is ignored then.
  if (server.https() && !options.certOut.empty()) {
    server.certificate()->writePem(options.certOut);
    std::cout << "certificate written to " << options.certOut << std::endl;
  }
  waitForStopSignal();
  std::cout << "stopping" << std::endl;
  server.stop();
  return 0;
}

int runStandInTool(int argc, char** argv, const std::string& usage, const std::string& path,
                   const std::function<bool(const std::string& option, const std::string& value)>& ownOption,
                   const std::function<std::unique_ptr<StandInServer>(const CommonOptions&)>& build) {
  blockStopSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    CommonOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
      if (parseCommonOption(args, i, options)) continue;
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") {
        std::cout << usage;
        return 0;
      }
      // Every tool option takes exactly one value. A last argument with no value, or one the
      // callback refuses, is a command-line error.
      if (i + 1 >= args.size() || !ownOption(a, args[i + 1]))
        throw std::invalid_argument("unknown option or missing value: " + a);
      ++i;
    }
    // build runs inside the try, so a std::invalid_argument from it, such as an unreadable
    // document, is reported like a bad option.
    const std::unique_ptr<StandInServer> server = build(options);
    return runUntilStopped(*server, options, path);
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n" << usage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}

std::string readDocumentFile(const std::string& path) {
  auto bytes = integrador::readFileBytes(path);
  if (!bytes) throw std::invalid_argument("cannot read " + path);
  return std::move(*bytes);
}

std::string baseName(const std::string& path) {
  // Only '/' is taken as a separator; a path with none is returned whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace standin
