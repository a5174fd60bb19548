// concentrator-standin: a stand-in NDD eForms concentrator for trying the eForms download.
#include <string>
#include <vector>

#include "concentrator_standin.h"
#include "standin_cli.h"

// The tool's own options are collected here, and the server is built only after the whole command
// line has been read, so option order does not matter.
int main(int argc, char** argv) {
  const std::string usage = std::string(
      "usage: concentrator-standin [options] [--document FILE]...\n"
      "Serves ExchangeMessage at /eForms_WSNFCe/ExchangeMessage.asmx with a queue of documents.\n"
      "  --document FILE    queue the file (its name without folders is the integrationName)\n"
      "  --response-code X  ResponseCode of the answers (default 200)\n"
      "  --code X           message code of the answers (default 100)\n") +
      standin::commonUsage() + "  (KIND for --only: 103 or 104)\n";
  std::vector<std::string> documents;
  std::string responseCode = "200", code = "100";
  // Answers false for an option it does not know, and runStandInTool then stops with exit code 2.
  // --document may be repeated, and each file is queued in command-line order.
  const auto ownOption = [&](const std::string& option, const std::string& value) {
    if (option == "--document") documents.push_back(value);
    else if (option == "--response-code") responseCode = value;
    else if (option == "--code") code = value;
    else return false;
    return true;
  };
  const auto build = [&](const standin::CommonOptions& options) {
    auto server = std::make_unique<standin::ConcentratorStandIn>(options.https);
    server->setResponseCode(responseCode);
    server->setMessageCode(code);
    for (const auto& path : documents)
      server->enqueue({standin::baseName(path), standin::readDocumentFile(path), "", false});
    return server;
  };
  return standin::runStandInTool(argc, argv, usage, standin::ConcentratorStandIn::kPath, ownOption, build);
}
