#include "eforms/exchange_message.h"

#include <utility>

#include "common/soap_client.h"

namespace integrador {

ExchangeMessageSoap::ExchangeMessageSoap(std::string url, HttpSettings transport)
    : url_(std::move(url)), transport_(std::move(transport)) {}

std::string ExchangeMessageSoap::call(const std::string& operation, const std::string& crossTalkMessage,
                                      const std::string& content) {
  SoapCall c;
  c.url = url_;
  c.ns = kExchangeMessageNamespace;
  c.soapAction = c.ns + operation;
  c.operation = operation;
  c.parameters = {{"crossTalkMessage", crossTalkMessage}, {"content", content}};
  c.qualifiedParameters = true;
  c.resultElement = operation + "Result";
  return soapCall(c, transport_);
}

std::string ExchangeMessageSoap::Send(const std::string& crossTalkMessage, const std::string& content) {
  return call("Send", crossTalkMessage, content);
}

std::string ExchangeMessageSoap::CompressedSendWithCompressedResponse(const std::string& crossTalkMessage,
                                                                      const std::string& content) {
  return call("CompressedSendWithCompressedResponse", crossTalkMessage, content);
}

std::unique_ptr<ExchangeMessageSoap> GetExchangeMessageSoap(bool UseWSDL, const std::string& Addr,
                                                            const HttpSettings& transport) {
  std::string addr = Addr;
  if (addr.empty()) addr = UseWSDL ? kExchangeMessageDefaultWSDL : kExchangeMessageDefaultEndpoint;
  if (UseWSDL) {
    const size_t query = addr.find('?');
    if (query != std::string::npos) addr.resize(query);
  }
  return std::make_unique<ExchangeMessageSoap>(addr, transport);
}

}  // namespace integrador
