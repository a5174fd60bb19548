// CrossTalk messages of the eForms concentrator, and one exchange of a message.
//
// A message is "CrossTalk_Message" with "CrossTalk_Header" (eleven text elements, always all, in
// their fixed order; "SourceVersion" present and empty) and "CrossTalk_Body". Type 103 asks for
// documents (body: integrationRequest/integrationDataLimit); type 104 acknowledges delivered
// documents (body: integrationData/connectorIntegrationIdList with one connectorIntegrationId per
// document, in delivery order, texts exactly as received). Configured values go in as element
// text unchanged; the writer escapes them. Every message gets a new GUID and the current
// CrossTalk date-time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/http_transport.h"
#include "common/xml_dom.h"

namespace integrador {


// The configured header values shared by both message types.
struct CrossTalkHeaderValues {
  std::string sourceId;
  std::string enterpriseId;
  std::string token;
};

struct CrossTalkRequest {  // type 103
  int32_t integrationDataLimit = 20;
};

struct CrossTalkAcknowledgement {  // type 104
  std::vector<std::string> connectorIntegrationIds;
};

XmlDocument buildCrossTalkMessage(const CrossTalkHeaderValues& header, const CrossTalkRequest& body);
XmlDocument buildCrossTalkMessage(const CrossTalkHeaderValues& header, const CrossTalkAcknowledgement& body);

// The message as sent: compact, no white space between elements, followed by one CR LF.
std::string crossTalkText(const XmlDocument& message);

// Where and how the concentrator is reached.
struct CrossTalkEndpoint {
  std::string url;  // empty: the default endpoint
  HttpSettings transport;
};

// One exchange: saves the message as the file `requestFile` (a full path; readable by its owner
// only: it carries the token), sends it with Send, writes the answer text with saveTextToFile as
// the file `responseFile` (owner only as well) and returns the answer text. The first error ends it
// and reaches the caller unchanged; the request file then stays and an earlier response file is
// not replaced.
std::string exchangeCrossTalk(const XmlDocument& message, const std::string& requestFile,
                              const std::string& responseFile, const CrossTalkEndpoint& endpoint);

}  // namespace integrador
