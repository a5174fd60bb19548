// soak-concentrator: the concentrator stand-in of tools/ fed over time, for bench/soak/soak.sh.
//
// Queues `--batch` generated NFC-e (bench/import/nfce_document.h: about 6 KB, distinct numbers
// from `--first`) every `--every` seconds until `--documents` were queued, and prints one line per
// event on standard output, flushed at once, for the script to follow:
//
//   listening on URL
//   fed N                   N documents queued so far
//   acknowledged N          N documents acknowledged (dropped from the queue) so far
//
// Runs until SIGINT or SIGTERM.
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "concentrator_standin.h"
#include "import/nfce_document.h"
#include "standin_cli.h"

namespace {

struct Options {
  int port = 0;
  long documents = 10000;
  int batch = 100;
  double every = 30;
  int first = 0;
};

long number(const std::string& text, const std::string& option) { return standin::parseNumber(text, option); }

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value after " + a);
    const std::string v = argv[++i];
    if (a == "--port") o.port = static_cast<int>(number(v, a));
    else if (a == "--documents") o.documents = number(v, a);
    else if (a == "--batch") o.batch = static_cast<int>(number(v, a));
    else if (a == "--every") o.every = std::stod(v);
    else if (a == "--first") o.first = static_cast<int>(number(v, a));
    else throw std::invalid_argument("unknown option: " + a);
  }
  if (o.batch < 1) throw std::invalid_argument("--batch must be at least 1");
  return o;
}

std::mutex outputMutex;
void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(outputMutex);
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  standin::blockStopSignals();
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\nusage: soak-concentrator [--port N] [--documents N] [--batch K] [--every SECONDS]"
                             " [--first INDEX]\n";
    return 2;
  }
  standin::ConcentratorStandIn server;
  std::atomic<long> acknowledged{0};
  server.setReporter([&](const std::string& line) {
    // "acknowledgement of N id(s)": every id the service sends is one it received.
    const std::string prefix = "acknowledgement of ";
    if (line.rfind(prefix, 0) != 0) return;
    say("acknowledged " + std::to_string(acknowledged += std::stol(line.substr(prefix.size()))));
  });
  server.start(o.port);
  say("listening on " + server.endpoint());

  std::atomic<bool> stopping{false};
  std::thread feeder([&] {
    long fed = 0;
    auto next = std::chrono::steady_clock::now();
    while (!stopping && fed < o.documents) {
      for (int i = 0; i < o.batch && fed < o.documents; ++i, ++fed) {
        bench::GeneratedNFCe d = bench::makeNFCe(o.first + static_cast<int>(fed));
        server.enqueue({d.fileName, std::move(d.xml), "", false});
      }
      say("fed " + std::to_string(fed));
      next += std::chrono::microseconds(static_cast<long>(o.every * 1e6));
      while (!stopping && std::chrono::steady_clock::now() < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  standin::waitForStopSignal();
  stopping = true;
  feeder.join();
  server.stop();
  return 0;
}
