// executeDownloadXML: one request for documents to the eForms concentrator, the delivered
// documents written into the integration folder, then one acknowledgement of those written.
//
// Guarantees: only a document that is complete on disk under its final name is acknowledged (it is
// written under a temporary name, flushed and renamed), so every document that was not written
// stays queued at the concentrator; no file is written outside the integration folder; nothing is
// written or acknowledged unless the answer carries exactly "200" and "100". A document refused
// for a reason of its own (its name, its Base64 text, a file its name cannot make) is logged and
// the others go on. Other errors end the step and reach the cycle, which logs them; a write
// failure that would hit every document (disk full, no permission) first acknowledges the
// documents already complete on disk.
#include "common/base64.h"
#include "common/file_writer.h"
#include "common/files.h"
#include "common/safe_path.h"
#include "common/text_file.h"
#include "common/xml_dom.h"
#include "eforms/crosstalk.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/app_path.h"
#include "integrator/daily_log.h"

namespace integrador {

void TDM_INTEGRADOR::executeDownloadXML() {
  if (!FContinue || FParametroSistema.NDDDownloadXMLAtivo != 1) return;
  EformsSummary& summary = FResumoEforms.emplace();
  removeTemporaryFiles(FParametroSistema.PathRetornoERP);  // left by a run killed mid-write
  const RParametroSistema& p = FParametroSistema;
  const CrossTalkEndpoint endpoint = nddEndpoint(p);
  const CrossTalkHeaderValues header = nddHeaderValues(p);

  const std::string answer = exchangeCrossTalk(buildCrossTalkMessage(header, CrossTalkRequest{p.NDDDataLimit}),
                                               "1request_send.xml", "2response_send.xml", endpoint);
  // Parsed from memory rather than from "2response_send.xml", which holds Windows-1252 text: so
  // characters outside ASCII read back as they were sent.
  const XmlDocument response = parseXmlText(answer);
  const xmlNode* root = rootElement(response);
  if (textAt(root, {"CrossTalk_Header", "ResponseCode"}) != "200") return;
  if (textAt(root, {"CrossTalk_Body", "eformsresponse", "message", "code"}) != "100") return;

  const std::string data = textAt(root, {"CrossTalk_Body", "eformsresponse", "data"});
  saveTextToFile(data, getAppPath() + "3data_send.xml", WriteOptions{.ownerOnly = true});
  const XmlDocument delivery = parseXmlText(data);
  const xmlNode* list = elementAt(rootElement(delivery), {"Store", "IntegrationList"});

  const std::string folder = p.PathRetornoERP;
  std::vector<std::string> written;
  const auto acknowledge = [&] {
    if (written.empty()) return;
    exchangeCrossTalk(buildCrossTalkMessage(header, CrossTalkAcknowledgement{written}), "4request_delete.xml",
                      "5response_delete.xml", endpoint);
    summary.acknowledged = static_cast<int>(written.size());
  };
  for (const xmlNode* entry = list != nullptr ? list->children : nullptr; entry != nullptr; entry = entry->next) {
    if (entry->type != XML_ELEMENT_NODE) continue;
    ++summary.received;
    const std::string name = textAt(entry, {"integrationName"});
    const std::string documentData = textAt(entry, {"documentData"});
    // A refused entry is kept at the concentrator: neither written nor acknowledged. The other
    // entries go on, so one bad document does not hold back the queue behind it.
    const auto refuse = [&](const std::string& reason) {
      ++summary.refused;
      writeLog("Documento recusado: " + reason + ". connectorIntegrationId: " + textAt(entry, {"connectorIntegrationId"}),
               LogLevel::Error);
    };
    const auto relative = relativePathBelow(name);
    if (!relative || !foldersBelowAreReal(folder, *relative)) {
      refuse("o nome \"" + name + "\" sai da pasta de integração");
      continue;
    }
    std::string document;
    try {
      document = decodeBase64(documentData);
    } catch (const Base64Error& e) {
      refuse("o documentData de \"" + name + "\" não é Base64 válido (" + e.what() + ")");
      continue;
    }
    try {
      writeFileBytes(folder + *relative, normalizeLineBreaks(document), WriteOptions{.durable = true, .atomic = true});
    } catch (const FileWriteError& e) {
      if (!e.concernsThisFileOnly() || !directoryExists(folder)) {
        acknowledge();
        throw;
      }
      refuse("o arquivo \"" + name + "\" não pode ser gravado (" + e.what() + ")");
      continue;
    }
    written.push_back(textAt(entry, {"connectorIntegrationId"}));
    ++summary.written;
  }
  acknowledge();
}

}  // namespace integrador
