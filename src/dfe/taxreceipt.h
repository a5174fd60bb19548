// Client of the tax-receipt service TaxReceiptSoapServer (SOAP 1.1, RPC style, literal, UTF-8,
// empty SOAPAction). Every operation takes one text, sent as the part "data", and returns the
// text of the answer's single return part (empty when the answer has none).
//
// Errors are those of soapCall: TransportError (no answer: connection, TLS, time-out, size),
// SoapFault (faultstring as message), HttpStatusError, XmlError. A client is cheap; the system
// makes one per call.
#pragma once

#include <memory>
#include <string>

#include "common/http_transport.h"

namespace integrador {

// Namespace of the interface, and the service's address when none is configured.
inline constexpr const char* kTaxReceiptNamespace = "urn:taxreceipt";
inline constexpr const char* kTaxReceiptDefaultEndpoint = "http://localhost:8000/general/taxreceipt";
// The path the system appends to its configured base address (queries included: requests are
// posted to that address as it stands).
inline constexpr const char* kTaxReceiptPath = "/general/taxreceipt?wsdl";

class TaxReceiptSoapServer {
 public:
  TaxReceiptSoapServer(std::string url, HttpSettings transport);

  std::string save(const std::string& data);
  std::string get_edited_rejecteds(const std::string& data);
  std::string update_edited_rejecteds(const std::string& data);
  std::string save_rejecteds(const std::string& data);
  std::string update_pendents(const std::string& data);
  std::string get_pendents(const std::string& data);

  const std::string& url() const { return url_; }

 private:
  std::string call(const char* operation, const std::string& data);

  std::string url_;
  HttpSettings transport_;
};

// A client posting to `Addr`, or to the default address when it is empty. In WSDL mode the
// address is the service description's ("...?wsdl"), and requests go to it without the query.
std::unique_ptr<TaxReceiptSoapServer> GetTaxReceiptSoapServer(bool UseWSDL, const std::string& Addr,
                                                              const HttpSettings& transport = HttpSettings{});

}  // namespace integrador
