// Client of the eForms concentrator's ExchangeMessage service (SOAP 1.1, document/literal, UTF-8).
//
// Each operation posts one envelope through the HTTP transport (its time-outs and TLS checks) and
// returns the text of its result element, or the empty text when the answer omits it. A client
// is cheap: the system makes one per exchange. Errors are those of soapCall: TransportError,
// SoapFault (faultstring as message), HttpStatusError, XmlError.
#pragma once

#include <memory>
#include <string>

#include "common/http_transport.h"

namespace integrador {

// Namespace of the service; every SOAPAction is this text followed by the operation's name.
inline constexpr const char* kExchangeMessageNamespace = "http://www.nddigital.com.br/eforms/";
// The concentrator's endpoint and its service description, used when no address is configured.
inline constexpr const char* kExchangeMessageDefaultEndpoint =
    "https://eforms.nddigital.com.br/eForms_WSNFCe/ExchangeMessage.asmx";
inline constexpr const char* kExchangeMessageDefaultWSDL =
    "https://eforms.nddigital.com.br/eForms_WSNFCe/ExchangeMessage.asmx?WSDL";

class ExchangeMessageSoap {
 public:
  ExchangeMessageSoap(std::string url, HttpSettings transport);

  std::string Send(const std::string& crossTalkMessage, const std::string& content);
  std::string CompressedSendWithCompressedResponse(const std::string& crossTalkMessage, const std::string& content);

  const std::string& url() const { return url_; }
  const HttpSettings& transport() const { return transport_; }

 private:
  std::string call(const std::string& operation, const std::string& crossTalkMessage, const std::string& content);

  std::string url_;
  HttpSettings transport_;
};

// A client for `Addr`, or for the default address when it is empty. With `UseWSDL` the address is
// the service description's ("...asmx?WSDL"), whose endpoint is the same address without the
// query: requests go there.
std::unique_ptr<ExchangeMessageSoap> GetExchangeMessageSoap(bool UseWSDL, const std::string& Addr,
                                                            const HttpSettings& transport = HttpSettings{});

}  // namespace integrador
