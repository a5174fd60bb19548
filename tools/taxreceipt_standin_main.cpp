// taxreceipt-standin: a stand-in tax-receipt service for trying the DF-e download.
#include <stdexcept>
#include <string>
#include <vector>

#include "common/decimal_text.h"
#include "standin_cli.h"
#include "taxreceipt_standin.h"

namespace {

// A JSON number when the text is a whole integer, else the text itself (to try a status sent
// as a string or as something else).
nlohmann::json numberOrText(const std::string& text) {
  // n is only used when the parse reports success, so "200" becomes the number 200 while "2xx"
  // stays the string "2xx".
  int32_t n = 0;
  return integrador::parseDecimalInt32(text, n) ? nlohmann::json(n) : nlohmann::json(text);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = std::string(
      "usage: taxreceipt-standin [options] [--document CNPJ:OPERACAO:FILE]...\n"
      "Serves TaxReceiptSoapServer at /general/taxreceipt with pending documents per CNPJ.\n"
      "  --document CNPJ:OPERACAO:FILE  queue the file for the CNPJ with that operacao code;\n"
      "                     its index is the file name without folders and without \".xml\"\n"
      "  --status CODE      status.code of get_pendents answers (default 200)\n"
      "  --update-status CODE  status.code of update_pendents answers (default 200)\n"
      "  --update-content N    content of update_pendents answers (default 1)\n"
      "  --omit MEMBER      leave this member out of every document sent (repeatable)\n") +
      standin::commonUsage() +
      "  (KIND for --only: get_pendents or update_pendents;\n"
      "   --malformed answers a text that is not JSON)\n";
  // Defaults are kept as text so they pass through numberOrText exactly like values given on the
  // command line.
  std::vector<std::string> documents, omitted;
  std::string status = "200", updateStatus = "200", updateContent = "1";
  // Returns true only for this tool's own options; --document and --omit accumulate, while the
  // other options keep the last value given.
  const auto ownOption = [&](const std::string& option, const std::string& value) {
    if (option == "--document") documents.push_back(value);
    else if (option == "--status") status = value;
    else if (option == "--update-status") updateStatus = value;
    else if (option == "--update-content") updateContent = value;
    else if (option == "--omit") omitted.push_back(value);
    else return false;
    return true;
  };
  // Invoked with the parsed common options; it applies every collected setting before queuing
  // documents.
  const auto build = [&](const standin::CommonOptions& options) {
    auto server = std::make_unique<standin::TaxReceiptStandIn>(options.https);
    server->setStatusCode(numberOrText(status));
    server->setUpdateStatusCode(numberOrText(updateStatus));
    server->setUpdateContent(numberOrText(updateContent));
    for (const auto& member : omitted) server->omitMember(member);
    for (const auto& document : documents) {  // CNPJ:OPERACAO:FILE
      const size_t c1 = document.find(':');
      // Guarding on c1 avoids searching from npos + 1, which wraps to 0. For "123:55:in/b.xml", c1
      // is 3 and c2 is 6, giving CNPJ "123", operacao "55" and path "in/b.xml"; any later colons
      // stay in the path.
      const size_t c2 = c1 == std::string::npos ? c1 : document.find(':', c1 + 1);
      if (c2 == std::string::npos)
        throw std::invalid_argument("--document wants CNPJ:OPERACAO:FILE, got " + document);
      const std::string path = document.substr(c2 + 1);
      std::string index = standin::baseName(path);
      // Requiring more than four characters keeps a file named just ".xml" from getting an empty
      // index; "in/b.xml" yields index "b".
      if (index.size() > 4 && index.compare(index.size() - 4, 4, ".xml") == 0) index.resize(index.size() - 4);
      // Note the argument order: cnpj, index, then operacao, which sits between the two colons.
      server->addPending(standin::dfeDocument(document.substr(0, c1), index, document.substr(c1 + 1, c2 - c1 - 1),
                                              standin::readDocumentFile(path)));
    }
    return server;
  };
  return standin::runStandInTool(argc, argv, usage, standin::TaxReceiptStandIn::kPath, ownOption, build);
}
