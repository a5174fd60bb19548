#include "concentrator_standin.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "common/base64.h"
#include "common/xml_dom.h"
#include "eforms/exchange_message.h"

namespace standin {
namespace {

using integrador::XmlDocument;

std::string crossTalkOf(const xmlNode* operation) {
  return integrador::contentOf(integrador::childElement(operation, "crossTalkMessage"));
}

}  // namespace

ConcentratorStandIn::ConcentratorStandIn(bool https) : StandInServer(https) {}

ConcentratorStandIn::~ConcentratorStandIn() { stop(); }

void ConcentratorStandIn::enqueue(QueuedDocument document) {
  std::lock_guard<std::mutex> lock(state_);
  if (document.connectorIntegrationId.empty() && !document.withoutId)
    document.connectorIntegrationId = "STANDIN-" + std::to_string(nextId_++);
  queue_.push_back(std::move(document));
}

void ConcentratorStandIn::setResponseCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(state_);
  responseCode_ = code;
}

void ConcentratorStandIn::setMessageCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(state_);
  messageCode_ = code;
}

std::vector<QueuedDocument> ConcentratorStandIn::queue() const {
  std::lock_guard<std::mutex> lock(state_);
  return queue_;
}

std::vector<std::vector<std::string>> ConcentratorStandIn::acknowledgements() const {
  std::lock_guard<std::mutex> lock(state_);
  return acknowledgements_;
}

std::vector<std::string> ConcentratorStandIn::messages() const {
  std::lock_guard<std::mutex> lock(state_);
  return messages_;
}

std::string ConcentratorStandIn::serviceNamespace() const { return integrador::kExchangeMessageNamespace; }

std::string ConcentratorStandIn::kindOf(const xmlNode* operation) const {
  try {
    const XmlDocument message = integrador::parseXmlText(crossTalkOf(operation));
    return integrador::textAt(integrador::rootElement(message), {"CrossTalk_Header", "MessageType"});
  } catch (const std::exception&) {
    return "unreadable";
  }
}

std::string ConcentratorStandIn::answer(const xmlNode* operation) {
  const std::string text = crossTalkOf(operation);
  {
    std::lock_guard<std::mutex> lock(state_);
    messages_.push_back(text);
  }
  const XmlDocument message = integrador::parseXmlText(text);
  const xmlNode* root = integrador::rootElement(message);
  const std::string type = integrador::textAt(root, {"CrossTalk_Header", "MessageType"});
  if (type == "103") {
    const std::string limit = integrador::textAt(root, {"CrossTalk_Body", "integrationRequest", "integrationDataLimit"});
    int n = 0;
    try {
      n = std::stoi(limit);
    } catch (const std::exception&) {
      n = 0;
    }
    return deliver(n);
  }
  if (type == "104") {
    std::vector<std::string> ids;
    const xmlNode* list = integrador::elementAt(root, {"CrossTalk_Body", "integrationData", "connectorIntegrationIdList"});
    for (const xmlNode* c = list != nullptr ? list->children : nullptr; c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE) ids.push_back(integrador::elementText(c));
    return acknowledge(ids);
  }
  throw std::runtime_error("unknown CrossTalk message type \"" + type + "\"");
}

std::string ConcentratorStandIn::deliver(int limit) {
  XmlDocument data = integrador::newXmlDocument("IntegrationData");
  xmlNode* list = integrador::appendElement(integrador::appendElement(integrador::rootElement(data), "Store"),
                                            "IntegrationList");
  {
    std::lock_guard<std::mutex> lock(state_);
    const size_t count = std::min(queue_.size(), static_cast<size_t>(std::max(limit, 0)));
    for (size_t i = 0; i < count; ++i) {
      const QueuedDocument& d = queue_[i];
      if (d.entryXml) {
        const XmlDocument raw = integrador::parseXmlText(*d.entryXml);
        xmlAddChild(list, xmlDocCopyNode(integrador::rootElement(raw), data.get(), 1));
        continue;
      }
      xmlNode* entry = integrador::appendElement(list, "Integration");
      integrador::appendTextElement(entry, "integrationName", d.integrationName);
      integrador::appendTextElement(entry, "documentData",
                                    d.documentData.value_or(integrador::encodeBase64(d.content)));
      if (!d.withoutId) integrador::appendTextElement(entry, "connectorIntegrationId", d.connectorIntegrationId);
    }
  }
  report("delivery of " + std::to_string(xmlChildElementCount(list)) + " document(s)");
  return answerText("103", compactXml(data.get()));
}

std::string ConcentratorStandIn::acknowledge(const std::vector<std::string>& ids) {
  {
    std::lock_guard<std::mutex> lock(state_);
    acknowledgements_.push_back(ids);
    // Each id drops one queued document of that id, the earliest first (one pass, so a batch of
    // thousands of ids stays quick).
    std::map<std::string, size_t> pending;
    for (const auto& id : ids) ++pending[id];
    std::erase_if(queue_, [&](const QueuedDocument& d) {
      if (d.withoutId) return false;
      const auto it = pending.find(d.connectorIntegrationId);
      if (it == pending.end() || it->second == 0) return false;
      --it->second;
      return true;
    });
  }
  report("acknowledgement of " + std::to_string(ids.size()) + " id(s)");
  return answerText("104", "");
}

std::string ConcentratorStandIn::answerText(const std::string& messageType, const std::string& data) const {
  std::string responseCode, messageCode;
  {
    std::lock_guard<std::mutex> lock(state_);
    responseCode = responseCode_;
    messageCode = messageCode_;
  }
  XmlDocument doc = integrador::newXmlDocument("CrossTalk_Message");
  xmlNode* root = integrador::rootElement(doc);
  xmlNode* header = integrador::appendElement(root, "CrossTalk_Header");
  integrador::appendTextElement(header, "ProcessCode", "1006");
  integrador::appendTextElement(header, "MessageType", messageType);
  integrador::appendTextElement(header, "ResponseCode", responseCode);
  xmlNode* response = integrador::appendElement(integrador::appendElement(root, "CrossTalk_Body"), "eformsresponse");
  xmlNode* message = integrador::appendElement(response, "message");
  integrador::appendTextElement(message, "code", messageCode);
  integrador::appendTextElement(message, "description", messageType == "103" ? "Documentos entregues" : "Documentos removidos");
  if (!data.empty()) integrador::appendTextElement(response, "data", data);
  return compactXml(doc.get());
}

std::string ConcentratorStandIn::malformedResult() const {
  return "<CrossTalk_Message><CrossTalk_Header><ResponseCode>200</ResponseCode>";
}

}  // namespace standin
