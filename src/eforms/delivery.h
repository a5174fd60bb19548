// The concentrator's answer to a request for documents (CrossTalk type 103) as the download reads
// it, apart from the exchange and the files: what the answer delivers and, entry by entry, what
// is written where or why an entry is refused.
//
// deliveryData: the text of CrossTalk_Body/eformsresponse/data when the answer carries exactly
// ResponseCode "200" and message code "100"; nothing otherwise. XmlError when the answer is not
// XML, or when one of those elements holds more than one text (the whole answer is unusable).
// The answer (moved in by the download) is released as soon as its tree exists, before the data
// is copied out, so the answer, its tree and the data never all live at once.
//
// deliveryList: the Store/IntegrationList element of the delivered data, or null when there is
// none; its element children are the entries, in delivery order.
//
// readDeliveredEntry: one entry. Nothing an entry holds makes it throw: an entry that cannot be
// taken (an element that is not one plain text, a name that leaves the integration folder, a
// documentData that is not Base64) comes back with its reason in `refusal`, so it stays queued at
// the concentrator while the others go on.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

#include "common/xml_dom.h"

namespace integrador {

std::optional<std::string> deliveryData(std::string answer);

const xmlNode* deliveryList(const XmlDocument& delivery);

struct DeliveredEntry {
  std::string name;                    // integrationName as sent
  std::string connectorIntegrationId;  // as sent: what the acknowledgement returns
  std::string relativePath;            // the file below the integration folder, "/" between folders
  std::string content;                 // the decoded documentData
  std::string refusal;                 // why the entry is neither written nor acknowledged; empty when it is taken
};

DeliveredEntry readDeliveredEntry(const xmlNode* entry);

}  // namespace integrador
