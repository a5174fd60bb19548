// Stand-in for the NDD eForms concentrator's ExchangeMessage service (document/literal SOAP,
// operation Send with CrossTalk messages).
//
// It keeps a queue of documents. A type-103 message gets at most integrationDataLimit documents
// from the front of the queue (they stay queued until acknowledged); a type-104 message drops the
// acknowledged ids from the queue. The ResponseCode and the message code of its answers can be
// changed, and the Misbehaviour of StandInServer applies per message type ("103", "104").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin_server.h"

namespace standin {

struct QueuedDocument {
  std::string integrationName;
  std::string content;                 // the document's octets (sent Base64 encoded)
  std::string connectorIntegrationId;  // empty: the stand-in numbers it
  bool withoutId = false;              // deliver it without a connectorIntegrationId element
  std::optional<std::string> documentData;  // sent as is in place of the Base64 of `content`
  std::optional<std::string> entryXml;      // the whole entry, sent as this XML in place of the above
};

class ConcentratorStandIn : public StandInServer {
 public:
  static constexpr const char* kPath = "/eForms_WSNFCe/ExchangeMessage.asmx";

  explicit ConcentratorStandIn(bool https = false);
  ~ConcentratorStandIn() override;

  std::string endpoint() const { return baseUrl() + kPath; }

  void enqueue(QueuedDocument document);
  void setResponseCode(const std::string& code);  // "200" by default
  void setMessageCode(const std::string& code);   // "100" by default

  std::vector<QueuedDocument> queue() const;
  // The id list of every acknowledgement received, in order.
  std::vector<std::vector<std::string>> acknowledgements() const;
  // Every CrossTalk message text received, in order.
  std::vector<std::string> messages() const;

 protected:
  std::string kindOf(const xmlNode* operation) const override;
  std::string answer(const xmlNode* operation) override;
  std::string malformedResult() const override;
  std::string serviceNamespace() const override;
  bool documentStyle() const override { return true; }

 private:
  std::string deliver(int limit);
  std::string acknowledge(const std::vector<std::string>& ids);
  std::string answerText(const std::string& messageType, const std::string& data) const;

  mutable std::mutex state_;
  std::vector<QueuedDocument> queue_;
  std::vector<std::vector<std::string>> acknowledgements_;
  std::vector<std::string> messages_;
  std::string responseCode_ = "200";
  std::string messageCode_ = "100";
  int nextId_ = 1;
};

}  // namespace standin
