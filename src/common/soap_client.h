// One SOAP 1.1 call over the HTTP transport, for the document/literal and the RPC/literal
// services the system talks to.
//
// The request is a UTF-8 envelope posted as "text/xml; charset=utf-8" with the SOAPAction header
// (quoted, possibly empty). Its Body holds one element named after the operation in the service
// namespace, with one child per parameter, in order: in the namespace as well for document style
// (`qualifiedParameters`), without a namespace for RPC style. The answer's result is the text of
// the element `resultElement` (or of the first element) inside the Body's first element; an answer
// without it gives the empty text.
//
// Memory: an answer's octets are released as soon as its tree exists, before the result is copied
// out of the tree, so a call holds at most about twice the answer's size at any moment.
//
// Errors: TransportError when no answer came (connection, TLS, time-out, size); SoapFault when
// the answer is a SOAP Fault, whatever the HTTP status, carrying its faultstring; HttpStatusError
// for any other status than 200; XmlError when a 200 answer is not a well-formed SOAP envelope.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/http_transport.h"
#include "common/xml_dom.h"

namespace integrador {

inline constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

class SoapFault : public std::runtime_error {
 public:
  SoapFault(const std::string& faultCode, const std::string& faultString)
      : std::runtime_error(faultString), faultCode_(faultCode) {}
  const std::string& faultCode() const { return faultCode_; }

 private:
  std::string faultCode_;
};

class HttpStatusError : public std::runtime_error {
 public:
  HttpStatusError(long status, const std::string& message) : std::runtime_error(message), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

struct SoapCall {
  std::string url;
  std::string soapAction;
  std::string ns;
  std::string operation;
  std::vector<std::pair<std::string, std::string>> parameters;  // name, text
  bool qualifiedParameters = true;
  std::string resultElement;  // empty: the first element of the response
};

// A new SOAP 1.1 envelope (prefix "soap") with an empty Body, which `body` is set to.
XmlDocument newSoapEnvelope(xmlNode*& body);

// The request envelope of a call (UTF-8, with its declaration).
std::string buildSoapEnvelope(const SoapCall& call);

// Posts the call and returns the result text.
std::string soapCall(const SoapCall& call, const HttpSettings& settings);

// The result text of an answer to the call, from its HTTP status and body, with the errors of
// soapCall but TransportError.
std::string soapResult(const SoapCall& call, long status, std::string_view body);

}  // namespace integrador
