#include "common/soap_client.h"

namespace integrador {
namespace {

const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

xmlNode* firstElement(const xmlNode* parent) {
  if (parent == nullptr) return nullptr;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// The Fault element of an answer envelope, or null; raises XmlError when it is no envelope.
const xmlNode* envelopeBody(const XmlDocument& doc) {
  const xmlNode* body = childElement(rootElement(doc), "Body");
  if (body == nullptr) throw XmlError("Invalid SOAP answer: no SOAP Body");
  return body;
}

[[noreturn]] void raiseFault(const xmlNode* fault) {
  std::string text = contentOf(childElement(fault, "faultstring"));
  if (text.empty()) text = "SOAP fault";
  throw SoapFault(contentOf(childElement(fault, "faultcode")), text);
}

}  // namespace

XmlDocument newSoapEnvelope(xmlNode*& body) {
  XmlDocument doc = newXmlDocument("Envelope");
  xmlNode* envelope = rootElement(doc);
  xmlNs* soap = xmlNewNs(envelope, BAD_CAST kSoapEnvelopeNamespace, BAD_CAST "soap");
  xmlSetNs(envelope, soap);
  body = appendElement(envelope, "Body");
  xmlSetNs(body, soap);
  return doc;
}

std::string buildSoapEnvelope(const SoapCall& call) {
  xmlNode* body = nullptr;
  const XmlDocument doc = newSoapEnvelope(body);
  xmlNode* op = appendElement(body, call.operation);
  xmlNs* service = xmlNewNs(op, x(call.ns), call.qualifiedParameters ? nullptr : BAD_CAST "ns1");
  xmlSetNs(op, service);
  for (const auto& [name, text] : call.parameters) {
    xmlNode* p = appendTextElement(op, name, text);
    if (call.qualifiedParameters) xmlSetNs(p, service);
  }
  return serializeDocument(doc, false);
}

namespace {

// The error of an answer whose status is not 200: its SOAP fault when it carries one.
[[noreturn]] void raiseStatus(const SoapCall& call, long status, std::string_view body) {
  try {
    const XmlDocument doc = parseXmlBytes(body);
    if (const xmlNode* fault = childElement(envelopeBody(doc), "Fault")) raiseFault(fault);
  } catch (const XmlError&) {
    // not a SOAP answer: the status tells the error
  }
  throw HttpStatusError(status, "HTTP error " + std::to_string(status) + " from " + call.url);
}

XmlDocument parseAnswer(std::string_view body) {
  try {
    return parseXmlBytes(body);
  } catch (const XmlError& e) {
    throw XmlError(std::string("Invalid SOAP answer: ") + e.what());
  }
}

std::string resultOf(const SoapCall& call, const XmlDocument& doc) {
  const xmlNode* soapBody = envelopeBody(doc);
  if (const xmlNode* fault = childElement(soapBody, "Fault")) raiseFault(fault);
  const xmlNode* wrapper = firstElement(soapBody);
  const xmlNode* result = call.resultElement.empty() ? firstElement(wrapper) : childElement(wrapper, call.resultElement);
  return contentOf(result);
}

}  // namespace

std::string soapResult(const SoapCall& call, long status, std::string_view body) {
  if (status != 200) raiseStatus(call, status, body);
  return resultOf(call, parseAnswer(body));
}

std::string soapCall(const SoapCall& call, const HttpSettings& settings) {
  const std::vector<std::string> headers = {"Content-Type: text/xml; charset=utf-8",
                                            "SOAPAction: \"" + call.soapAction + "\""};
  HttpResponse response = httpPost(call.url, buildSoapEnvelope(call), headers, settings);
  if (response.status != 200) raiseStatus(call, response.status, response.body);
  const XmlDocument doc = parseAnswer(response.body);
  // The tree holds all that is read from here on: the answer's octets go before its result is
  // copied out, so the answer, its tree and its result never all live at once.
  std::string().swap(response.body);
  return resultOf(call, doc);
}

}  // namespace integrador
