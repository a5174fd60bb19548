/*
 * Stands in for the tax receipt service, answering the JSON-in-SOAP operations get_pendents and
 * update_pendents from a list of pending documents held under state_. get_pendents lists the
 * pending documents whose cnpj is requested, without removing them. update_pendents records the
 * confirmed indexes and, when the update status is 200 and the content is 1, drops those
 * documents. Setters change the status codes, update content, omitted members and whole raw
 * answers. Accessors return copies of the pending list, every request and every confirmation for
 * tests to inspect.
 */
#include "taxreceipt_standin.h"

#include <algorithm>
#include <stdexcept>

#include "common/base64.h"
#include "common/xml_dom.h"
#include "dfe/taxreceipt.h"

namespace standin {

using nlohmann::json;

// The index fills both chave_acesso and index, and the receipt XML is sent Base64 encoded; every
// other field is fixed.
json dfeDocument(const std::string& cnpj, const std::string& index, const std::string& operacao,
                 const std::string& xml) {
  return json{{"id", "1"},
              {"cnpj", cnpj},
              {"mod", "65"},
              {"serie", "1"},
              {"coo", ""},
              {"nnf", "123"},
              {"data_hora", "2024-05-17 14:03:09"},
              {"operacao", operacao},
              {"chave_acesso", index},
              {"integrado", "0"},
              {"index", index},
              {"xml_recibo", integrador::encodeBase64(xml)},
              {"und", "7"},
              {"num_pdv", "12"},
              {"serial", ""}};
}

TaxReceiptStandIn::TaxReceiptStandIn(bool https) : StandInServer(https) {}

// Stops here, while the subclass is still whole, because serve calls its virtual hooks and a
// request must not arrive once only the base remains.
TaxReceiptStandIn::~TaxReceiptStandIn() { stop(); }

void TaxReceiptStandIn::addPending(const json& document) {
  std::lock_guard<std::mutex> lock(state_);
  pending_.push_back(document);
}

void TaxReceiptStandIn::setStatusCode(const json& code) {
  std::lock_guard<std::mutex> lock(state_);
  statusCode_ = code;
}

void TaxReceiptStandIn::setUpdateStatusCode(const json& code) {
  std::lock_guard<std::mutex> lock(state_);
  updateStatusCode_ = code;
}

void TaxReceiptStandIn::setUpdateContent(const json& content) {
  std::lock_guard<std::mutex> lock(state_);
  updateContent_ = content;
}

void TaxReceiptStandIn::omitMember(const std::string& member) {
  std::lock_guard<std::mutex> lock(state_);
  omitted_.insert(member);
}

void TaxReceiptStandIn::setRawAnswer(const std::string& operation, std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(state_);
  if (text) raw_[operation] = *text;
  else raw_.erase(operation);
}

std::vector<json> TaxReceiptStandIn::pending() const {
  std::lock_guard<std::mutex> lock(state_);
  return pending_;
}

std::vector<std::pair<std::string, std::string>> TaxReceiptStandIn::requests() const {
  std::lock_guard<std::mutex> lock(state_);
  return requests_;
}

std::vector<std::vector<std::string>> TaxReceiptStandIn::confirmations() const {
  std::lock_guard<std::mutex> lock(state_);
  return confirmations_;
}

std::string TaxReceiptStandIn::serviceNamespace() const { return integrador::kTaxReceiptNamespace; }

std::string TaxReceiptStandIn::kindOf(const xmlNode* operation) const {
  // The operation's local name is the kind, so --only takes get_pendents or update_pendents.
  return reinterpret_cast<const char*>(operation->name);
}

std::string TaxReceiptStandIn::answer(const xmlNode* operation) {
  const std::string name = reinterpret_cast<const char*>(operation->name);
  const std::string data = integrador::contentOf(integrador::childElement(operation, "data"));
  std::lock_guard<std::mutex> lock(state_);
  // Every request is recorded before the raw answer, the parse or the operation check, so failing
  // requests show up too.
  requests_.emplace_back(name, data);
  const auto raw = raw_.find(name);
  if (name == "get_pendents") {
    if (raw != raw_.end()) return raw->second;
    const json request = json::parse(data);
    // A missing cnpjs member makes at throw, which serve turns into a SOAP fault.
    const auto& cnpjs = request.at("cnpjs");
    json content = json::array();
    // Documents are listed only for status 200, given as a number or as the string "200"; any
    // other code answers an empty content with that code.
    if (statusCode_ == 200 || statusCode_ == "200") {
      for (const auto& d : pending_) {
        // A document without a cnpj is compared as null.
        if (std::find(cnpjs.begin(), cnpjs.end(), d.value("cnpj", json())) == cnpjs.end()) continue;
        json sent = d;
        // Members are erased from the copy sent, so pending_ keeps them.
        for (const auto& m : omitted_) sent.erase(m);
        content.push_back(std::move(sent));
      }
    }
    report("get_pendents: " + std::to_string(content.size()) + " document(s)");
    return json{{"status", {{"code", statusCode_}, {"message", "stand-in"}}}, {"content", content}}.dump();
  }
  if (name == "update_pendents") {
    const json request = json::parse(data);
    std::vector<std::string> indexes;
    // Each index must be a JSON string, or get throws and the request becomes a SOAP fault.
    for (const auto& i : request.at("indexes")) indexes.push_back(i.get<std::string>());
    confirmations_.push_back(indexes);
    // The confirmation is recorded even when a raw answer replaces the reply, but then nothing
    // leaves pending_.
    if (raw != raw_.end()) return raw->second;
    // Documents leave pending_ only for the number 200 and content 1. For example, with pending
    // indexes "a" and "b", confirming ["a"] leaves "b" only.
    if (updateStatusCode_ == 200 && updateContent_ == 1) {
      const std::set<std::string> confirmed(indexes.begin(), indexes.end());
      std::erase_if(pending_, [&](const json& d) {
        const auto index = d.find("index");
        // Documents without a string index are never removed.
        return index != d.end() && index->is_string() && confirmed.count(index->get<std::string>()) > 0;
      });
    }
    report("update_pendents: " + std::to_string(indexes.size()) + " index(es)");
    return json{{"status", {{"code", updateStatusCode_}}}, {"content", updateContent_}}.dump();
  }
  // Any other operation becomes a SOAP fault through serve.
  throw std::runtime_error("operation " + name + " is not served by the stand-in");
}

}  // namespace standin
