// executeDownloadXML: one request for documents to the eForms concentrator, the delivered
// documents written into the integration folder, then one acknowledgement of those written.
// With [NDD] LotesPorCiclo above 1, the step asks again while the last batch was full (as many
// entries as DataLimit) and every entry of it was written and acknowledged, up to that many
// requests a cycle; any error, refusal or stop request ends the step's requests.
//
// Guarantees: only a document that is complete on disk under its final name is acknowledged (it is
// written under a temporary name, flushed and renamed), so every document that was not written
// stays queued at the concentrator; no file is written outside the integration folder; nothing is
// written or acknowledged unless the answer carries exactly "200" and "100". A document refused
// for a reason of its own (an element that is not one plain text, its name, its Base64 text, a
// file its name cannot make) is logged and the others go on. Other errors end the step and reach
// the cycle, which logs them; a write
// failure that would hit every document (disk full, no permission) first acknowledges the
// documents already complete on disk.
#include <algorithm>

#include "common/file_writer.h"
#include "common/files.h"
#include "common/safe_path.h"
#include "common/text_file.h"
#include "common/xml_dom.h"
#include "eforms/crosstalk.h"
#include "eforms/delivery.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/app_path.h"
#include "integrator/daily_log.h"

namespace integrador {

void TDM_INTEGRADOR::executeDownloadXML() {
  if (!FContinue || FParametroSistema.NDDDownloadXMLAtivo != 1) return;
  EformsSummary& summary = FResumoEforms.emplace();
  removeTemporaryFiles(FParametroSistema.PathRetornoERP);  // left by a run killed mid-write
  const int batches = std::max(1, FParametroSistema.NDDLotesPorCiclo);
  for (int batch = 0; batch < batches && FContinue; ++batch) {
    const int received = summary.received;
    const int acknowledged = summary.acknowledged;
    downloadXMLBatch(summary);
    const int batchReceived = summary.received - received;
    const bool drained = batchReceived < FParametroSistema.NDDDataLimit || batchReceived == 0;
    if (drained || summary.acknowledged - acknowledged != batchReceived) break;
  }
}

void TDM_INTEGRADOR::downloadXMLBatch(EformsSummary& summary) {
  const RParametroSistema& p = FParametroSistema;
  const CrossTalkEndpoint endpoint = nddEndpoint(p);
  const CrossTalkHeaderValues header = nddHeaderValues(p);

  // Each stage lets go of what came before as soon as the next holds what it needs: the answer
  // once its tree exists, that tree once the data is out, the data once the delivery's tree
  // exists. Each document is decoded and written alone.
  std::optional<std::string> data =
      deliveryData(exchangeCrossTalk(buildCrossTalkMessage(header, CrossTalkRequest{p.NDDDataLimit}),
                                     "1request_send.xml", "2response_send.xml", endpoint));
  if (!data) return;
  saveTextToFile(*data, getAppPath() + "3data_send.xml", WriteOptions{.ownerOnly = true});
  const XmlDocument delivery = parseXmlText(*data);
  data.reset();
  const xmlNode* list = deliveryList(delivery);

  const std::string folder = p.PathRetornoERP;
  std::vector<std::string> written;
  const auto acknowledge = [&] {
    if (written.empty()) return;
    exchangeCrossTalk(buildCrossTalkMessage(header, CrossTalkAcknowledgement{written}), "4request_delete.xml",
                      "5response_delete.xml", endpoint);
    summary.acknowledged += static_cast<int>(written.size());
  };
  for (const xmlNode* node = list != nullptr ? list->children : nullptr; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    ++summary.received;
    const DeliveredEntry entry = readDeliveredEntry(node);
    // A refused entry is kept at the concentrator: neither written nor acknowledged. The other
    // entries go on, so one bad document does not hold back the queue behind it.
    const auto refuse = [&](const std::string& reason) {
      ++summary.refused;
      writeLog("Documento recusado: " + reason + ". connectorIntegrationId: " + entry.connectorIntegrationId,
               LogLevel::Error);
    };
    if (!entry.refusal.empty()) {
      refuse(entry.refusal);
      continue;
    }
    // A folder of the name that is a symbolic link could lead anywhere: not written through.
    if (!foldersBelowAreReal(folder, entry.relativePath)) {
      refuse("o nome \"" + entry.name + "\" sai da pasta de integração");
      continue;
    }
    try {
      writeFileWithLineBreaks(folder + entry.relativePath, entry.content, WriteOptions{.durable = true, .atomic = true});
    } catch (const FileWriteError& e) {
      if (!e.concernsThisFileOnly() || !directoryExists(folder)) {
        acknowledge();
        throw;
      }
      refuse("o arquivo \"" + entry.name + "\" não pode ser gravado (" + e.what() + ")");
      continue;
    }
    written.push_back(entry.connectorIntegrationId);
    ++summary.written;
  }
  acknowledge();
}

}  // namespace integrador
