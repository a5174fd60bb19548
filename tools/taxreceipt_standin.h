// Stand-in for the tax-receipt service TaxReceiptSoapServer (RPC/literal SOAP with JSON texts).
//
// It holds pending documents per CNPJ. get_pendents {"cnpjs":[...]} answers
// {"status":{"code":200,...},"content":[the documents of those CNPJs]}; update_pendents
// {"indexes":[...]} drops those documents and answers {"status":{"code":200},"content":1}. The
// status codes and the confirmation's content can be changed, an answer can be replaced by any
// text, members can be left out of every document sent, and the Misbehaviour of StandInServer
// applies per operation ("get_pendents", "update_pendents").
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "standin_server.h"

namespace standin {

// A complete pending document: every member the service sends, "xml_recibo" Base64 encoded.
nlohmann::json dfeDocument(const std::string& cnpj, const std::string& index, const std::string& operacao,
                           const std::string& xml);

class TaxReceiptStandIn : public StandInServer {
 public:
  static constexpr const char* kPath = "/general/taxreceipt";

  explicit TaxReceiptStandIn(bool https = false);
  ~TaxReceiptStandIn() override;

  // The base address the service is configured with (its Url setting).
  std::string baseAddress() const { return baseUrl(); }

  // Queues a document for its member "cnpj".
  void addPending(const nlohmann::json& document);
  void setStatusCode(const nlohmann::json& code);        // of get_pendents answers; 200 by default
  void setUpdateStatusCode(const nlohmann::json& code);  // of update_pendents answers; 200
  void setUpdateContent(const nlohmann::json& content);  // of update_pendents answers; 1
  void omitMember(const std::string& member);            // left out of every document sent
  // Answers this operation with exactly this text (nothing: the normal answer).
  void setRawAnswer(const std::string& operation, std::optional<std::string> text);

  std::vector<nlohmann::json> pending() const;
  // The "data" text of every request, with its operation, in order.
  std::vector<std::pair<std::string, std::string>> requests() const;
  // The index lists of every update_pendents request.
  std::vector<std::vector<std::string>> confirmations() const;

 protected:
  std::string kindOf(const xmlNode* operation) const override;
  std::string answer(const xmlNode* operation) override;
  std::string malformedResult() const override { return "this is not JSON"; }
  std::string serviceNamespace() const override;
  bool documentStyle() const override { return false; }

 private:
  mutable std::mutex state_;
  std::vector<nlohmann::json> pending_;
  std::vector<std::pair<std::string, std::string>> requests_;
  std::vector<std::vector<std::string>> confirmations_;
  nlohmann::json statusCode_ = 200;
  nlohmann::json updateStatusCode_ = 200;
  nlohmann::json updateContent_ = 1;
  std::set<std::string> omitted_;
  std::map<std::string, std::string> raw_;
};

}  // namespace standin
