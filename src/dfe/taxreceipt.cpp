#include "dfe/taxreceipt.h"

#include <utility>

#include "common/soap_client.h"

namespace integrador {

TaxReceiptSoapServer::TaxReceiptSoapServer(std::string url, HttpSettings transport)
    : url_(std::move(url)), transport_(std::move(transport)) {}

std::string TaxReceiptSoapServer::call(const char* operation, const std::string& data) {
  SoapCall c;
  c.url = url_;
  c.ns = kTaxReceiptNamespace;
  c.soapAction = "";
  c.operation = operation;
  c.parameters = {{"data", data}};
  c.qualifiedParameters = false;
  return soapCall(c, transport_);
}

std::string TaxReceiptSoapServer::save(const std::string& data) { return call("save", data); }
std::string TaxReceiptSoapServer::get_edited_rejecteds(const std::string& data) {
  return call("get_edited_rejecteds", data);
}
std::string TaxReceiptSoapServer::update_edited_rejecteds(const std::string& data) {
  return call("update_edited_rejecteds", data);
}
std::string TaxReceiptSoapServer::save_rejecteds(const std::string& data) { return call("save_rejecteds", data); }
std::string TaxReceiptSoapServer::update_pendents(const std::string& data) { return call("update_pendents", data); }
std::string TaxReceiptSoapServer::get_pendents(const std::string& data) { return call("get_pendents", data); }

std::unique_ptr<TaxReceiptSoapServer> GetTaxReceiptSoapServer(bool UseWSDL, const std::string& Addr,
                                                              const HttpSettings& transport) {
  std::string addr = Addr;
  if (addr.empty()) addr = UseWSDL ? std::string(kTaxReceiptDefaultEndpoint) + "?wsdl" : kTaxReceiptDefaultEndpoint;
  if (UseWSDL) {
    const size_t query = addr.find('?');
    if (query != std::string::npos) addr.resize(query);
  }
  return std::make_unique<TaxReceiptSoapServer>(addr, transport);
}

}  // namespace integrador
