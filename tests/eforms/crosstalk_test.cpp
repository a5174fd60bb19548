/*
 * Checks the CrossTalk message builder, the text form of its output and the SOAP client that
 * carries that text. buildCrossTalkMessage turns header values plus either a CrossTalkRequest (a
 * data limit) or a CrossTalkAcknowledgement (a list of ids) into an XmlDocument. crossTalkText
 * flattens that document into the one-line text that is sent. GetExchangeMessageSoap and
 * buildSoapEnvelope wrap that text in a document-style SOAP call. The last test runs a real HTTP
 * exchange against a local concentrator server to check the response size limit.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/soap_client.h"
#include "concentrator_standin.h"
#include "eforms/crosstalk.h"
#include "eforms/exchange_message.h"

using namespace integrador;

namespace {

// Collects element children only, in document order, so whitespace or text nodes do not disturb
// the expected name lists.
std::vector<std::string> childNames(const xmlNode* parent) {
  std::vector<std::string> names;
  for (const xmlNode* c = parent->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) names.emplace_back(reinterpret_cast<const char*>(c->name));
  return names;
}

// The token holds every XML special character, so the tests can check escaping on output and
// recovery on reading back.
const CrossTalkHeaderValues kHeader{"SRC 1", "ENT-9", "t<o>k&en\"'"};

}  // namespace

TEST(BuildCrossTalkMessage, RequestForDocuments) {
  const XmlDocument msg = buildCrossTalkMessage(kHeader, CrossTalkRequest{20});
  const xmlNode* root = rootElement(msg);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "CrossTalk_Message");
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"CrossTalk_Header", "CrossTalk_Body"}));
  const xmlNode* header = childElement(root, "CrossTalk_Header");
  // The header fields are compared as an ordered list, so reordering them fails this test.
  EXPECT_EQ(childNames(header),
            (std::vector<std::string>{"ProcessCode", "MessageType", "ExchangePattern", "SourceId", "GUID", "DateTime",
                                      "EnterpriseId", "Token", "ContentType", "ContentEncoding", "SourceVersion"}));
  EXPECT_EQ(textAt(header, {"ProcessCode"}), "1006");
  EXPECT_EQ(textAt(header, {"MessageType"}), "103");
  EXPECT_EQ(textAt(header, {"ExchangePattern"}), "1");
  EXPECT_EQ(textAt(header, {"SourceId"}), "SRC 1");
  EXPECT_EQ(textAt(header, {"EnterpriseId"}), "ENT-9");
  EXPECT_EQ(textAt(header, {"Token"}), "t<o>k&en\"'");
  EXPECT_EQ(textAt(header, {"ContentType"}), "text/xml");
  EXPECT_EQ(textAt(header, {"ContentEncoding"}), "utf-8");
  // SourceVersion must be present but have no child nodes at all, not even empty text.
  EXPECT_EQ(childElement(header, "SourceVersion")->children, nullptr);
  // The pattern requires seconds and a numeric offset whose minutes are 00; a Z suffix or a
  // half-hour zone would not match.
  EXPECT_TRUE(std::regex_match(textAt(header, {"DateTime"}),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[-+]\d\d:00)")));
  EXPECT_EQ(childNames(childElement(root, "CrossTalk_Body")), std::vector<std::string>{"integrationRequest"});
  // MessageType 103 marks this request for documents; the acknowledgement in the next test carries
  // 104.
  EXPECT_EQ(textAt(root, {"CrossTalk_Body", "integrationRequest", "integrationDataLimit"}), "20");
}

TEST(BuildCrossTalkMessage, AcknowledgementKeepsIdsInOrderAndEmptyOnes) {
  // The empty id is kept as its own element, not dropped, and the ids keep the given order rather
  // than being sorted.
  const XmlDocument msg = buildCrossTalkMessage(kHeader, CrossTalkAcknowledgement{{"B-2", "", "A-1"}});
  const xmlNode* root = rootElement(msg);
  EXPECT_EQ(textAt(root, {"CrossTalk_Header", "MessageType"}), "104");
  const xmlNode* list = elementAt(root, {"CrossTalk_Body", "integrationData", "connectorIntegrationIdList"});
  ASSERT_NE(list, nullptr);
  std::vector<std::string> ids;
  for (const xmlNode* c = list->children; c != nullptr; c = c->next) ids.push_back(elementText(c));
  EXPECT_EQ(ids, (std::vector<std::string>{"B-2", "", "A-1"}));
}

TEST(BuildCrossTalkMessage, EveryMessageHasItsOwnGuid) {
  const XmlDocument a = buildCrossTalkMessage(kHeader, CrossTalkRequest{1});
  const XmlDocument b = buildCrossTalkMessage(kHeader, CrossTalkRequest{1});
  // Identical input must still give different GUIDs, so the GUID cannot be derived from the header
  // or the body.
  EXPECT_NE(textAt(rootElement(a), {"CrossTalk_Header", "GUID"}), textAt(rootElement(b), {"CrossTalk_Header", "GUID"}));
}

TEST(CrossTalkText, CompactWithOneFinalCrLfAndEscapedValues) {
  const std::string text = crossTalkText(buildCrossTalkMessage(kHeader, CrossTalkRequest{7}));
  // The text must end with exactly one CR LF, and no other line break may appear before it.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::string body = text.substr(0, text.size() - 2);
  EXPECT_EQ(body.find('\n'), std::string::npos);
  // "> <" would mean indentation had been written between elements.
  EXPECT_EQ(body.find("> <"), std::string::npos);
  // rfind with position 0 is a starts-with test: the text must open directly with the root
  // element, with no XML declaration or leading whitespace.
  EXPECT_EQ(body.rfind("<CrossTalk_Message><CrossTalk_Header><ProcessCode>1006</ProcessCode>", 0), 0u) << body;
  // Only <, > and & are escaped in element text; the quotes stay literal.
  EXPECT_NE(body.find("<Token>t&lt;o&gt;k&amp;en\"'</Token>"), std::string::npos) << body;
  EXPECT_NE(body.find("<integrationDataLimit>7</integrationDataLimit>"), std::string::npos);
  // The text reads back to the same values.
  EXPECT_EQ(textAt(rootElement(parseXmlText(text)), {"CrossTalk_Header", "Token"}), kHeader.token);
}

TEST(GetExchangeMessageSoap, Addresses) {
  // An empty address falls back to the default endpoint whatever the first argument is.
  EXPECT_EQ(GetExchangeMessageSoap(false, "")->url(), kExchangeMessageDefaultEndpoint);
  EXPECT_EQ(GetExchangeMessageSoap(true, "")->url(), kExchangeMessageDefaultEndpoint);
  EXPECT_EQ(GetExchangeMessageSoap(false, "http://h:81/x.asmx?a=b")->url(), "http://h:81/x.asmx?a=b");
  // With the first argument true, the ?WSDL query is stripped from the address. With false, a
  // query is kept as given.
  EXPECT_EQ(GetExchangeMessageSoap(true, "http://h:81/x.asmx?WSDL")->url(), "http://h:81/x.asmx");
}

TEST(SoapEnvelope, DocumentStyleRequest) {
  SoapCall call;
  call.ns = kExchangeMessageNamespace;
  call.operation = "Send";
  // The first value holds markup and a CR LF, so it must travel as escaped text. The empty second
  // value checks that an empty parameter still builds.
  call.parameters = {{"crossTalkMessage", "<a>&</a>\r\n"}, {"content", ""}};
  const XmlDocument env = parseXmlBytes(buildSoapEnvelope(call));
  const xmlNode* op = elementAt(rootElement(env), {"Body", "Send"});
  ASSERT_NE(op, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(op->ns->href), kExchangeMessageNamespace);
  const xmlNode* param = childElement(op, "crossTalkMessage");
  // In document style the parameter elements carry the operation's namespace rather than being
  // unqualified.
  ASSERT_NE(param->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(param->ns->href), kExchangeMessageNamespace);
  EXPECT_EQ(elementText(param), "<a>&</a>\r\n");  // the CR survives the trip
}

TEST(ExchangeMessageSoap, AnswerLargerThanTheLimitIsAbandoned) {
  standin::ConcentratorStandIn concentrator;
  concentrator.start();
  // A 100000-byte answer meets a 4096-byte limit, so the client must give up with a TransportError
  // that names the limit rather than return the answer.
  concentrator.enqueue({"big.xml", std::string(100000, 'x'), "", false});
  HttpSettings settings;
  settings.maxResponseBytes = 4096;
  const auto client = GetExchangeMessageSoap(false, concentrator.endpoint(), settings);
  try {
    client->Send(crossTalkText(buildCrossTalkMessage(kHeader, CrossTalkRequest{20})), "");
    FAIL() << "no error";
  } catch (const TransportError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 4096 bytes"), std::string::npos) << e.what();
  }
}
