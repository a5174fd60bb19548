// The concentrator's answer to a request for documents, from the SOAP envelope to each entry, as
// executeDownloadXML reads it, without a network: soapResult on the body as if it came with
// status 200 (and with 500), deliveryData, the delivered data parsed, deliveryList, and
// readDeliveredEntry on every entry.
//
// Properties, besides the sanitizers: an answer whose status is not 200 never gives a result; the
// reading fails only with the errors the download expects of a bad answer (XmlError, SoapFault),
// and one entry never fails the reading of the others (readDeliveredEntry does not throw); an
// entry that is taken has a file name below the integration folder (no ".." component, not
// absolute, no drive) that is its integrationName with "/" between folders.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/soap_client.h"
#include "common/xml_dom.h"
#include "eforms/delivery.h"
#include "eforms/exchange_message.h"
#include "fuzz_support.h"

using namespace integrador;

namespace {

SoapCall sendCall() {
  SoapCall call;
  call.url = "http://concentrator.invalid/eForms_WSNFCe/ExchangeMessage.asmx";
  call.ns = kExchangeMessageNamespace;
  call.operation = "Send";
  call.soapAction = call.ns + call.operation;
  call.resultElement = "SendResult";
  return call;
}

void checkEntry(const DeliveredEntry& entry) {
  if (!entry.refusal.empty()) return;
  FUZZ_CHECK(fuzzsupport::whyItLeaves(entry.relativePath).empty(),
             "entry \"" + entry.name + "\" taken as " + entry.relativePath + ": " +
                 fuzzsupport::whyItLeaves(entry.relativePath));
  std::string expected = entry.name;
  for (char& c : expected)
    if (c == '\\') c = '/';
  FUZZ_CHECK(entry.relativePath == expected, "entry \"" + entry.name + "\" taken as " + entry.relativePath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const SoapCall call = sendCall();

  try {
    (void)soapResult(call, 500, body);
    FUZZ_CHECK(false, "an answer with status 500 gave a result");
  } catch (const SoapFault&) {
  } catch (const HttpStatusError&) {
  }

  std::string answer;
  std::optional<std::string> delivered;
  XmlDocument delivery;
  const xmlNode* list = nullptr;
  try {
    answer = soapResult(call, 200, body);
    delivered = deliveryData(answer);
    if (!delivered) return 0;
    delivery = parseXmlText(*delivered);
    list = deliveryList(delivery);
  } catch (const SoapFault&) {
    return 0;
  } catch (const XmlError&) {
    return 0;
  }
  for (const xmlNode* node = list != nullptr ? list->children : nullptr; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    checkEntry(readDeliveredEntry(node));
  }
  return 0;
}
