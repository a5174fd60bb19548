#include "eforms/eforms_download.h"

#include <atomic>
#include <algorithm>

#include "common/file_writer.h"
#include "common/files.h"
#include "common/safe_path.h"
#include "common/text_file.h"
#include "common/xml_dom.h"
#include "eforms/crosstalk.h"
#include "eforms/delivery.h"

namespace integrador {

namespace {

// One request, its documents written and acknowledged; adds to `summary`.
void downloadBatch(const EformsSettings& settings, const std::string& folder, const std::string& appFolder, Env& env,
                   EformsSummary& summary) {
  const CrossTalkEndpoint& endpoint = settings.endpoint;
  const CrossTalkHeaderValues& header = settings.header;


  // Each stage lets go of what came before as soon as the next holds what it needs: the answer
  // once its tree exists, that tree once the data is out, the data once the delivery's tree
  // exists. Each document is decoded and written alone.
  std::optional<std::string> data =
      deliveryData(exchangeCrossTalk(buildCrossTalkMessage(header, CrossTalkRequest{settings.dataLimit}),
                                     appFolder + kRequestSendFile, appFolder + kResponseSendFile, endpoint));
  if (!data) return;
  saveTextToFile(*data, appFolder + kDataSendFile, WriteOptions{.ownerOnly = true});
  const XmlDocument delivery = parseXmlText(*data);
  data.reset();
  const xmlNode* list = deliveryList(delivery);

  std::vector<std::string> written;
  const auto acknowledge = [&] {
    if (written.empty()) return;
    exchangeCrossTalk(buildCrossTalkMessage(header, CrossTalkAcknowledgement{written}),
                      appFolder + kRequestDeleteFile, appFolder + kResponseDeleteFile, endpoint);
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
      env.log("Documento recusado: " + reason + ". connectorIntegrationId: " + entry.connectorIntegrationId,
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

}  // namespace

void downloadEforms(const EformsSettings& settings, const std::string& folder, const std::string& appFolder,
                    const std::atomic<bool>& keepGoing, Env& env, EformsSummary& summary) {
  removeTemporaryFiles(folder);  // left by a run killed mid-write
  const int batches = std::max(1, settings.batchesPerCycle);
  for (int batch = 0; batch < batches && keepGoing; ++batch) {
    const int received = summary.received;
    const int acknowledged = summary.acknowledged;
    downloadBatch(settings, folder, appFolder, env, summary);
    const int batchReceived = summary.received - received;
    const bool drained = batchReceived < settings.dataLimit || batchReceived == 0;
    if (drained || summary.acknowledged - acknowledged != batchReceived) break;
  }
}

}  // namespace integrador
