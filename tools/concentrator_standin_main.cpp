// concentrator-standin: a stand-in NDD eForms concentrator for trying the eForms download.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/files.h"
#include "concentrator_standin.h"
#include "standin_cli.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: concentrator-standin [options] [--document FILE]...\n"
         "Serves ExchangeMessage at /eForms_WSNFCe/ExchangeMessage.asmx with a queue of documents.\n"
         "  --document FILE    queue the file (its name without folders is the integrationName)\n"
         "  --response-code X  ResponseCode of the answers (default 200)\n"
         "  --code X           message code of the answers (default 100)\n"
      << standin::commonUsage() << "  (KIND for --only: 103 or 104)\n";
}

}  // namespace

int main(int argc, char** argv) {
  standin::blockStopSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  standin::CommonOptions options;
  std::vector<std::string> documents;
  std::string responseCode = "200", code = "100";
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      if (standin::parseCommonOption(args, i, options)) continue;
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") {
        usage(std::cout);
        return 0;
      }
      if (i + 1 >= args.size()) throw std::invalid_argument("unknown option or missing value: " + a);
      if (a == "--document") documents.push_back(args[++i]);
      else if (a == "--response-code") responseCode = args[++i];
      else if (a == "--code") code = args[++i];
      else throw std::invalid_argument("unknown option: " + a);
    }
    standin::ConcentratorStandIn server(options.https);
    server.setResponseCode(responseCode);
    server.setMessageCode(code);
    for (const auto& path : documents) {
      const auto bytes = integrador::readFileBytes(path);
      if (!bytes) throw std::invalid_argument("cannot read " + path);
      const size_t slash = path.find_last_of('/');
      server.enqueue({slash == std::string::npos ? path : path.substr(slash + 1), *bytes, "", false});
    }
    return standin::runUntilStopped(server, options, standin::ConcentratorStandIn::kPath);
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n";
    usage(std::cerr);
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
