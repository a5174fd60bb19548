// taxreceipt-standin: a stand-in tax-receipt service for trying the DF-e download.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/files.h"
#include "standin_cli.h"
#include "taxreceipt_standin.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: taxreceipt-standin [options] [--document CNPJ:OPERACAO:FILE]...\n"
         "Serves TaxReceiptSoapServer at /general/taxreceipt with pending documents per CNPJ.\n"
         "  --document CNPJ:OPERACAO:FILE  queue the file for the CNPJ with that operacao code;\n"
         "                     its index is the file name without folders and without \".xml\"\n"
         "  --status CODE      status.code of get_pendents answers (default 200)\n"
         "  --update-status CODE  status.code of update_pendents answers (default 200)\n"
         "  --update-content N    content of update_pendents answers (default 1)\n"
         "  --omit MEMBER      leave this member out of every document sent (repeatable)\n"
      << standin::commonUsage() << "  (KIND for --only: get_pendents or update_pendents;\n"
      << "   --malformed answers a text that is not JSON)\n";
}

}  // namespace

int main(int argc, char** argv) {
  standin::blockStopSignals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  standin::CommonOptions options;
  try {
    std::vector<std::string> documents, omitted;
    std::string status = "200", updateStatus = "200", updateContent = "1";
    for (size_t i = 0; i < args.size(); ++i) {
      if (standin::parseCommonOption(args, i, options)) continue;
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") {
        usage(std::cout);
        return 0;
      }
      if (i + 1 >= args.size()) throw std::invalid_argument("unknown option or missing value: " + a);
      if (a == "--document") documents.push_back(args[++i]);
      else if (a == "--status") status = args[++i];
      else if (a == "--update-status") updateStatus = args[++i];
      else if (a == "--update-content") updateContent = args[++i];
      else if (a == "--omit") omitted.push_back(args[++i]);
      else throw std::invalid_argument("unknown option: " + a);
    }
    standin::TaxReceiptStandIn service(options.https);
    standin::TaxReceiptStandIn* server = &service;
    auto number = [](const std::string& text) {
      try {
        return nlohmann::json(std::stoi(text));
      } catch (const std::exception&) {
        return nlohmann::json(text);
      }
    };
    server->setStatusCode(number(status));
    server->setUpdateStatusCode(number(updateStatus));
    server->setUpdateContent(number(updateContent));
    for (const auto& m : omitted) server->omitMember(m);
    for (const auto& spec : documents) {
      const size_t c1 = spec.find(':');
      const size_t c2 = c1 == std::string::npos ? c1 : spec.find(':', c1 + 1);
      if (c2 == std::string::npos) throw std::invalid_argument("--document wants CNPJ:OPERACAO:FILE, got " + spec);
      const std::string path = spec.substr(c2 + 1);
      const auto bytes = integrador::readFileBytes(path);
      if (!bytes) throw std::invalid_argument("cannot read " + path);
      std::string index = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
      if (index.size() > 4 && index.compare(index.size() - 4, 4, ".xml") == 0) index.resize(index.size() - 4);
      server->addPending(standin::dfeDocument(spec.substr(0, c1), index, spec.substr(c1 + 1, c2 - c1 - 1), *bytes));
    }
    return standin::runUntilStopped(*server, options, standin::TaxReceiptStandIn::kPath);
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n";
    usage(std::cerr);
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
