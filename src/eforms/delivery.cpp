#include "eforms/delivery.h"

#include "common/base64.h"
#include "common/safe_path.h"

namespace integrador {

std::optional<std::string> deliveryData(std::string answer) {
  // Parsed from memory rather than from "2response_send.xml", which holds Windows-1252 text: so
  // characters outside ASCII read back as they were sent.
  const XmlDocument response = parseXmlText(answer);
  std::string().swap(answer);
  const xmlNode* root = rootElement(response);
  if (textAt(root, {"CrossTalk_Header", "ResponseCode"}) != "200") return std::nullopt;
  if (textAt(root, {"CrossTalk_Body", "eformsresponse", "message", "code"}) != "100") return std::nullopt;
  return textAt(root, {"CrossTalk_Body", "eformsresponse", "data"});
}

const xmlNode* deliveryList(const XmlDocument& delivery) {
  return elementAt(rootElement(delivery), {"Store", "IntegrationList"});
}

DeliveredEntry readDeliveredEntry(const xmlNode* entry) {
  DeliveredEntry e;
  try {
    e.connectorIntegrationId = textAt(entry, {"connectorIntegrationId"});
    e.name = textAt(entry, {"integrationName"});
  } catch (const XmlError& error) {
    e.refusal = std::string("a entrada não pôde ser lida (") + error.what() + ")";
    return e;
  }
  const auto relative = relativePathBelow(e.name);
  if (!relative) {
    e.refusal = "o nome \"" + e.name + "\" sai da pasta de integração";
    return e;
  }
  e.relativePath = *relative;
  try {
    e.content = decodeBase64(elementTextView(elementAt(entry, {"documentData"})));
  } catch (const XmlError& error) {
    e.refusal = "o documentData de \"" + e.name + "\" não pôde ser lido (" + error.what() + ")";
  } catch (const Base64Error& error) {
    e.refusal = "o documentData de \"" + e.name + "\" não é Base64 válido (" + error.what() + ")";
  }
  return e;
}

}  // namespace integrador
