#include "eforms/crosstalk.h"

#include "common/date_time_tz.h"
#include "common/file_writer.h"
#include "common/guid.h"
#include "common/text_file.h"
#include "eforms/exchange_message.h"

namespace integrador {
namespace {

xmlNode* startMessage(XmlDocument& doc, const CrossTalkHeaderValues& h, const char* messageType) {
  xmlNode* root = rootElement(doc);
  xmlNode* header = appendElement(root, "CrossTalk_Header");
  appendTextElement(header, "ProcessCode", "1006");
  appendTextElement(header, "MessageType", messageType);
  appendTextElement(header, "ExchangePattern", "1");
  appendTextElement(header, "SourceId", h.sourceId);
  appendTextElement(header, "GUID", getGUID());
  appendTextElement(header, "DateTime", getDateTimeTZ());
  appendTextElement(header, "EnterpriseId", h.enterpriseId);
  appendTextElement(header, "Token", h.token);
  appendTextElement(header, "ContentType", "text/xml");
  appendTextElement(header, "ContentEncoding", "utf-8");
  appendTextElement(header, "SourceVersion", "");
  return appendElement(root, "CrossTalk_Body");
}

}  // namespace

XmlDocument buildCrossTalkMessage(const CrossTalkHeaderValues& header, const CrossTalkRequest& body) {
  XmlDocument doc = newXmlDocument("CrossTalk_Message");
  xmlNode* b = startMessage(doc, header, "103");
  xmlNode* request = appendElement(b, "integrationRequest");
  appendTextElement(request, "integrationDataLimit", std::to_string(body.integrationDataLimit));
  return doc;
}

XmlDocument buildCrossTalkMessage(const CrossTalkHeaderValues& header, const CrossTalkAcknowledgement& body) {
  XmlDocument doc = newXmlDocument("CrossTalk_Message");
  xmlNode* b = startMessage(doc, header, "104");
  xmlNode* list = appendElement(appendElement(b, "integrationData"), "connectorIntegrationIdList");
  for (const auto& id : body.connectorIntegrationIds) appendTextElement(list, "connectorIntegrationId", id);
  return doc;
}

std::string crossTalkText(const XmlDocument& message) { return serializeElement(rootElement(message)) + "\r\n"; }

std::string exchangeCrossTalk(const XmlDocument& message, const std::string& requestFile,
                              const std::string& responseFile, const CrossTalkEndpoint& endpoint) {
  const WriteOptions ownerOnly{.ownerOnly = true};
  writeFileBytes(requestFile, serializeDocument(message, true), ownerOnly);
  const auto client = GetExchangeMessageSoap(false, endpoint.url, endpoint.transport);
  std::string answer = client->Send(crossTalkText(message), "");
  saveTextToFile(answer, responseFile, ownerOnly);
  return answer;
}

}  // namespace integrador
