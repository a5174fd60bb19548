// The eForms download step against the stand-in concentrator on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/xml_dom.h"
#include "concentrator_standin.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using integrador::TDM_INTEGRADOR;
using standin::ConcentratorStandIn;
using standin::Misbehaviour;
using testsupport::readFile;

namespace {

// The prefix of the line the cycle logs when executeDownloadXML throws. kAgentKey is the tail that
// each such line ends with.
const std::string kStepError = "Error in executeDownloadXML: ";
const std::string kAgentKey = "\r\nCurrent agent key: ";

// Relative paths of all regular files under the folder, sorted so that the order of writing does
// not matter. Nested files come out with a forward slash, for example sub/inside.xml.
std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Fixture with three parts: a service folder for the integrator's own exchange files and log, a
// temporary integration folder that receives the documents, and a local concentrator server the
// integrator talks to.
class EFormsDownload : public ::testing::Test {
 protected:
  void SetUp() override { useConcentrator(false); }

  // Replaces both the concentrator and the integrator, so a test can switch to HTTPS or start a
  // case afresh. Each call sets the download switch to 1, the header values, a limit of 20
  // documents per request and the timeouts. FContinue must be true, otherwise the step sends
  // nothing.
  void useConcentrator(bool https) {
    concentrator = std::make_unique<ConcentratorStandIn>(https);
    concentrator->start();
    integrator = std::make_unique<TDM_INTEGRADOR>();
    integrador::RParametroSistema& p = integrator->FParametroSistema;
    p.NDDDownloadXMLAtivo = 1;
    p.NDDUrl = concentrator->endpoint();
    p.NDDSourceId = "SRC-1";
    p.NDDEnterpriseID = "ENT-1";
    p.NDDTokenID = "secret-token";
    p.NDDDataLimit = 20;
    p.NDDTimeoutConexao = 5;
    p.NDDTimeout = 20;
    p.PathRetornoERP = integration.path();
    integrator->FContinue = true;
  }

  // The name is appended with no separator, so the folder paths used this way are expected to end
  // in one.
  std::string appFile(const std::string& name) const { return service.path() + name; }
  bool appFileExists(const std::string& name) const { return testsupport::exists(appFile(name)); }
  std::vector<std::string> documents() const { return filesBelow(integration.path()); }
  std::vector<std::string> ids(const std::vector<standin::QueuedDocument>& docs) const {
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.connectorIntegrationId);
    return out;
  }
  // The one error line the cycle logged for this step.
  std::string stepError() {
    // Runs a whole timer cycle rather than the step alone, because it is the cycle that catches
    // the step's exception and logs it. Exactly one matching line is expected.
    integrator->TimerSystemTimer();
    const auto log = service.logMessages();
    std::vector<std::string> errors;
    std::copy_if(log.begin(), log.end(), std::back_inserter(errors),
                 [](const std::string& m) { return m.rfind(kStepError, 0) == 0; });
    EXPECT_EQ(errors.size(), 1u);
    return errors.empty() ? std::string() : errors.front();
  }

  testsupport::ServiceDir service;
  testsupport::TempDir integration;
  std::unique_ptr<ConcentratorStandIn> concentrator;
  std::unique_ptr<TDM_INTEGRADOR> integrator;
};

// Line endings are normalised to CR LF. A lone LF and a lone CR both become CR LF, and a final CR
// LF is added where missing, while an empty document stays empty. All four ids are acknowledged in
// one message, in delivery order rather than in name order.
TEST_F(EFormsDownload, BatchIsWrittenWithCrLfAndAcknowledgedInDeliveryOrder) {
  concentrator->enqueue({"3524_nota2_env.xml", "<a>\n<b>ação</b>\n</a>", "ID-9", false});
  concentrator->enqueue({"3524_nota1_env.xml", "<a>\r\n<b/>\r\n</a>\r\n", "ID-3", false});
  concentrator->enqueue({"3524_nota3_env.xml", "<a>\r<b/></a>", "ID-5", false});
  concentrator->enqueue({"vazio.xml", "", "ID-7", false});

  integrator->executeDownloadXML();

  EXPECT_EQ(documents(),
            (std::vector<std::string>{"3524_nota1_env.xml", "3524_nota2_env.xml", "3524_nota3_env.xml", "vazio.xml"}));
  EXPECT_EQ(readFile(integration.path() + "3524_nota2_env.xml"), "<a>\r\n<b>ação</b>\r\n</a>\r\n");
  EXPECT_EQ(readFile(integration.path() + "3524_nota1_env.xml"), "<a>\r\n<b/>\r\n</a>\r\n");
  EXPECT_EQ(readFile(integration.path() + "3524_nota3_env.xml"), "<a>\r\n<b/></a>\r\n");
  EXPECT_EQ(readFile(integration.path() + "vazio.xml"), "");
  EXPECT_EQ(concentrator->acknowledgements(),
            (std::vector<std::vector<std::string>>{{"ID-9", "ID-3", "ID-5", "ID-7"}}));
  EXPECT_TRUE(concentrator->queue().empty());

  // The five exchange files, owner-only since they carry the token or the documents.
  for (const char* name : {"1request_send.xml", "2response_send.xml", "3data_send.xml", "4request_delete.xml",
                           "5response_delete.xml"}) {
    // Mode 0600: only the owner may read or write each of the five files the exchange leaves in
    // the service folder.
    struct stat st {};
    ASSERT_EQ(::stat(appFile(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_NE(readFile(appFile("1request_send.xml")).find("<Token>secret-token</Token>"), std::string::npos);
  EXPECT_NE(readFile(appFile("4request_delete.xml")).find("<MessageType>104</MessageType>"), std::string::npos);
  const std::string response = readFile(appFile("2response_send.xml"));
  // The saved response, like the documents, ends with CR LF.
  EXPECT_EQ(response.substr(response.size() - 2), "\r\n");
  EXPECT_NE(readFile(appFile("3data_send.xml")).find("<IntegrationList>"), std::string::npos);

  // The concentrator saw the configured header values.
  const auto messages = concentrator->messages();
  // One delivery request (103) and one acknowledgement (104).
  ASSERT_EQ(messages.size(), 2u);
  const auto request = integrador::parseXmlText(messages[0]);
  const xmlNode* header = integrador::childElement(integrador::rootElement(request), "CrossTalk_Header");
  EXPECT_EQ(integrador::textAt(header, {"SourceId"}), "SRC-1");
  EXPECT_EQ(integrador::textAt(header, {"EnterpriseId"}), "ENT-1");
  EXPECT_EQ(integrador::textAt(header, {"Token"}), "secret-token");
  // A clean run logs nothing.
  EXPECT_TRUE(service.logMessages().empty());
}

TEST_F(EFormsDownload, AsksForAtMostTheLimitAndLeavesTheRestForTheNextCycle) {
  // With a limit of 2 and three documents queued, the first cycle writes a and b and leaves one
  // entry queued. The second cycle fetches c.
  integrator->FParametroSistema.NDDDataLimit = 2;
  for (const char* n : {"a.xml", "b.xml", "c.xml"}) concentrator->enqueue({n, n, "", false});

  integrator->executeDownloadXML();
  EXPECT_EQ(documents(), (std::vector<std::string>{"a.xml", "b.xml"}));
  EXPECT_NE(concentrator->messages().front().find("<integrationDataLimit>2</integrationDataLimit>"), std::string::npos);
  EXPECT_EQ(ids(concentrator->queue()), std::vector<std::string>{"STANDIN-3"});

  integrator->executeDownloadXML();
  EXPECT_EQ(documents(), (std::vector<std::string>{"a.xml", "b.xml", "c.xml"}));
  EXPECT_TRUE(concentrator->queue().empty());
}

// LotesPorCiclo: the step asks again while the last batch was full and wholly acknowledged, up to
// that many requests a cycle; a batch that is not full, or that kept a document back (refused),
// ends the step's requests. The default asks once.
TEST_F(EFormsDownload, BatchesPerCycleDrainTheQueueWhileBatchesComeFullAndAcknowledged) {
  struct Case {
    const char* name;
    int batchesPerCycle;
    int queued;
    int refusedAt;  // -1: none; else the queued position of an entry with an unreadable name
    int requests;   // delivery requests of one cycle
    size_t left;    // documents still queued after the cycle
  };
  // With a limit of 2, the second case fetches batches of 2, 2, 2 and 1; the short last batch
  // stops it after 4 requests. In the third case the third batch is exactly full, so a fourth
  // request is made and returns nothing. In the fourth case 2 requests take 4 documents and leave
  // 3. In the last case the refusal at position 1 leaves the first batch not wholly acknowledged,
  // so there is 1 request, 1 document written and 6 left.
  const Case cases[] = {
      {"default: once a cycle", 1, 7, -1, 1, 5},
      {"full batches until the queue drains", 5, 7, -1, 4, 0},
      {"the last batch exactly full asks once more", 5, 6, -1, 4, 0},
      {"the limit of requests", 2, 7, -1, 2, 3},
      {"a refused document ends the requests", 5, 7, 1, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new concentrator and a new integrator, so messages and queue start empty.
    useConcentrator(false);
    integrator->FParametroSistema.NDDDataLimit = 2;
    integrator->FParametroSistema.NDDLotesPorCiclo = c.batchesPerCycle;
    for (int i = 0; i < c.queued; ++i) {
      const std::string name = i == c.refusedAt ? "../fora.xml" : "lote" + std::to_string(i) + ".xml";
      concentrator->enqueue({name, "x", "", false});
    }
    integrator->executeDownloadXML();
    int requests = 0;
    // Only delivery requests carry integrationDataLimit, so acknowledgements are not counted.
    for (const std::string& m : concentrator->messages())
      requests += m.find("<integrationDataLimit>") != std::string::npos ? 1 : 0;
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(concentrator->queue().size(), c.left);
    const integrador::EformsSummary& summary = *integrator->FResumoEforms;
    // Every written document was acknowledged, and written plus still queued accounts for every
    // queued entry.
    EXPECT_EQ(summary.written, summary.acknowledged);
    EXPECT_EQ(summary.written + static_cast<int>(c.left), c.queued);
  }
}

// Documents are taken only when the response code is exactly "200" and the message code exactly
// "100". A space on either side, another value or empty text each leave the queue untouched. The
// request and response are still saved, but no data file is written and no acknowledgement is
// sent.
TEST_F(EFormsDownload, OnlyExactly200And100DeliverAnything) {
  concentrator->enqueue({"a.xml", "a", "", false});
  struct Case {
    const char* responseCode;
    const char* code;
  };
  for (const Case c : {Case{" 200", "100"}, Case{"201", "100"}, Case{"", "100"}, Case{"200", "100 "},
                       Case{"200", "101"}, Case{"200", ""}}) {
    concentrator->setResponseCode(c.responseCode);
    concentrator->setMessageCode(c.code);
    integrator->executeDownloadXML();
    EXPECT_TRUE(documents().empty()) << c.responseCode << "/" << c.code;
    EXPECT_TRUE(appFileExists("1request_send.xml"));
    EXPECT_TRUE(appFileExists("2response_send.xml"));
    EXPECT_FALSE(appFileExists("3data_send.xml")) << c.responseCode << "/" << c.code;
    EXPECT_FALSE(appFileExists("4request_delete.xml"));
  }
  EXPECT_TRUE(concentrator->acknowledgements().empty());
  EXPECT_EQ(concentrator->queue().size(), 1u);
  // These answers are not errors, so nothing is logged.
  EXPECT_TRUE(service.logMessages().empty());
}

TEST_F(EFormsDownload, EmptyListWritesDataFileButAcknowledgesNothing) {
  // An empty list still writes 3data_send.xml, but no acknowledgement is sent, so the concentrator
  // sees only the one request.
  integrator->executeDownloadXML();
  EXPECT_TRUE(appFileExists("3data_send.xml"));
  EXPECT_TRUE(documents().empty());
  EXPECT_FALSE(appFileExists("4request_delete.xml"));
  EXPECT_EQ(concentrator->messages().size(), 1u);
}

// The second write replaces the first file of the same name, and both ids are acknowledged.
TEST_F(EFormsDownload, SameNameTwiceKeepsTheLastAndAcknowledgesBoth) {
  concentrator->enqueue({"same.xml", "first", "ID-1", false});
  concentrator->enqueue({"same.xml", "second", "ID-2", false});
  integrator->executeDownloadXML();
  EXPECT_EQ(documents(), std::vector<std::string>{"same.xml"});
  EXPECT_EQ(readFile(integration.path() + "same.xml"), "second\r\n");
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"ID-1", "ID-2"}}));
}

TEST_F(EFormsDownload, EntryWithoutIdIsWrittenAndAcknowledgedWithAnEmptyId) {
  concentrator->enqueue({"sem_id.xml", "x", "", true});
  concentrator->enqueue({"com_id.xml", "y", "ID-2", false});
  integrator->executeDownloadXML();
  // Documents are compared sorted by name. The entry without an id is acknowledged as an empty
  // connectorIntegrationId element, placed first as it was delivered.
  EXPECT_EQ(documents(), (std::vector<std::string>{"com_id.xml", "sem_id.xml"}));
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"", "ID-2"}}));
  EXPECT_NE(readFile(appFile("4request_delete.xml")).find("<connectorIntegrationId/>"), std::string::npos);
}

TEST_F(EFormsDownload, SwitchedOffOrStoppedSendsNothing) {
  concentrator->enqueue({"a.xml", "a", "", false});
  // Only the value 1 turns the step on; 0, 2 and -1 all leave it off. After that, FContinue false
  // stops the step even while it is switched on.
  for (int switchValue : {0, 2, -1}) {
    integrator->FParametroSistema.NDDDownloadXMLAtivo = switchValue;
    integrator->executeDownloadXML();
  }
  integrator->FParametroSistema.NDDDownloadXMLAtivo = 1;
  integrator->FContinue = false;
  integrator->executeDownloadXML();
  EXPECT_TRUE(concentrator->messages().empty());
  EXPECT_TRUE(documents().empty());
  EXPECT_FALSE(appFileExists("1request_send.xml"));
}

TEST_F(EFormsDownload, FailedExchangesEndTheStepAndTheCycleLogsThem) {
  concentrator->enqueue({"a.xml", "a", "", false});
  struct Case {
    Misbehaviour misbehaviour;
    std::string message;  // empty: any text
  };
  // The cases are a SOAP fault, HTTP 500 and an unparseable answer. The first two texts are
  // checked exactly; the malformed case only checks the prefix and the tail.
  const Case cases[] = {
      {{.soapFault = true}, "Stand-in fault for Send"},
      {{.http500 = true}, "HTTP error 500 from " + concentrator->endpoint()},
      {{.malformed = true}, ""},
  };
  for (const auto& c : cases) {
    concentrator->setMisbehaviour(c.misbehaviour);
    fs::remove_all(service.path() + "Log");  // one error line per case
    fs::create_directory(service.path() + "Log");
    const std::string error = stepError();
    ASSERT_EQ(error.rfind(kStepError, 0), 0u);
    ASSERT_GE(error.size(), kStepError.size() + kAgentKey.size());
    // The logged line must end with the agent key tail.
    EXPECT_EQ(error.substr(error.size() - kAgentKey.size()), kAgentKey) << error;
    if (!c.message.empty()) {
      EXPECT_EQ(error, kStepError + c.message + kAgentKey);
    }
    EXPECT_TRUE(documents().empty());
    EXPECT_FALSE(appFileExists("3data_send.xml"));
  }
  EXPECT_TRUE(concentrator->acknowledgements().empty());
  EXPECT_EQ(concentrator->queue().size(), 1u);
}

TEST_F(EFormsDownload, FailedAcknowledgementLeavesDocumentsWrittenAndQueued) {
  concentrator->enqueue({"a.xml", "a", "ID-1", false});
  // Only the acknowledgement (MessageType 104) fails. The document is already written and the
  // acknowledgement request saved, but no response file exists and ID-1 stays queued at the
  // concentrator.
  concentrator->setMisbehaviour({.onlyFor = "104", .http500 = true});
  EXPECT_EQ(stepError().rfind(kStepError + "HTTP error 500", 0), 0u);
  EXPECT_EQ(documents(), std::vector<std::string>{"a.xml"});
  EXPECT_TRUE(appFileExists("4request_delete.xml"));
  EXPECT_FALSE(appFileExists("5response_delete.xml"));
  EXPECT_EQ(ids(concentrator->queue()), std::vector<std::string>{"ID-1"});
}

TEST_F(EFormsDownload, UnansweredRequestEndsWithinTheTimeout) {
  concentrator->enqueue({"a.xml", "a", "", false});
  // The concentrator delays 60 s, and the 1 s NDDTimeout must cut the request off. The request
  // file exists because it is saved before sending; the response file does not.
  concentrator->setMisbehaviour({.delayMs = 60000});
  integrator->FParametroSistema.NDDTimeout = 1;
  const auto started = std::chrono::steady_clock::now();
  const std::string error = stepError();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(10));  // 1 s configured; a generous margin
  EXPECT_NE(error.find("Timeout was reached"), std::string::npos) << error;
  EXPECT_TRUE(appFileExists("1request_send.xml"));
  EXPECT_FALSE(appFileExists("2response_send.xml"));
  EXPECT_TRUE(documents().empty());
  EXPECT_EQ(concentrator->queue().size(), 1u);
}

TEST_F(EFormsDownload, HttpsWithTheConcentratorsCertificateOnly) {
  // Two passes over HTTPS. With no NDDCertificadoCA the handshake fails on the certificate and no
  // message reaches the concentrator. With the concentrator's own certificate as the CA file, the
  // same step downloads and acknowledges.
  useConcentrator(true);
  concentrator->enqueue({"tls.xml", "t", "ID-1", false});
  const std::string ca = service.path() + "standin-ca.pem";
  concentrator->certificate()->writePem(ca);

  // The system's CA store does not know the stand-in: refused, nothing written.
  const std::string error = stepError();
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  EXPECT_TRUE(documents().empty());
  EXPECT_TRUE(concentrator->messages().empty());

  integrator->FParametroSistema.NDDCertificadoCA = ca;
  integrator->executeDownloadXML();
  EXPECT_EQ(documents(), std::vector<std::string>{"tls.xml"});
  EXPECT_TRUE(concentrator->queue().empty());
}

TEST_F(EFormsDownload, NamesThatLeaveTheFolderAreRefusedAndKeptAtTheConcentrator) {
  fs::create_directory(integration.path() + "sub");
  // The integration path ends with a separator, so parent_path() only strips that separator and
  // filename() is the folder's own name. Any escape to its parent or to the temporary folder would
  // therefore create a file the test can look for.
  const std::string outside = fs::path(integration.path()).parent_path().filename().string() + "-escaped.xml";
  const std::string tmpFile = (fs::temp_directory_path() / outside).string();
  // Five escapes: a parent step with a forward slash, a parent step with a back slash, parent
  // steps through an existing subfolder, an absolute path and a drive-letter path. Back slashes
  // count as separators, which is why sub\\inside.xml lands in sub/.
  const std::vector<std::string> refused = {"../" + outside, "..\\" + outside, "sub\\..\\..\\" + outside, tmpFile,
                                            "C:\\" + outside};
  concentrator->enqueue({"ok1.xml", "1", "ID-ok1", false});
  for (size_t i = 0; i < refused.size(); ++i) concentrator->enqueue({refused[i], "bad", "ID-bad" + std::to_string(i), false});
  concentrator->enqueue({"sub\\inside.xml", "2", "ID-sub", false});
  concentrator->enqueue({"ok2.xml", "3", "ID-ok2", false});

  integrator->executeDownloadXML();

  EXPECT_EQ(documents(), (std::vector<std::string>{"ok1.xml", "ok2.xml", "sub/inside.xml"}));
  EXPECT_FALSE(fs::exists(tmpFile));
  // Applying parent_path() twice gives the folder that ../ from the integration folder would
  // reach.
  EXPECT_FALSE(fs::exists(fs::path(integration.path()).parent_path().parent_path() / outside));
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"ID-ok1", "ID-sub", "ID-ok2"}}));
  // Refused entries are not acknowledged, stay queued and are each logged once.
  EXPECT_EQ(concentrator->queue().size(), refused.size());
  const auto log = service.logMessages();
  ASSERT_EQ(log.size(), refused.size());
  EXPECT_EQ(log[0], "Documento recusado: o nome \"../" + outside +
                        "\" sai da pasta de integração. connectorIntegrationId: ID-bad0");
  ASSERT_TRUE(integrator->FResumoEforms);
  // 8 received is 3 written plus 5 refused, and confirmed equals written.
  EXPECT_EQ(integrator->FResumoEforms->line(),
            "Resumo eForms: 8 documento(s) recebido(s), 3 gravado(s), 5 recusado(s), 3 confirmado(s).");
}

// A folder of the name that is a symbolic link (which could lead anywhere) is not written through.
TEST_F(EFormsDownload, NameThroughALinkedFolderIsRefused) {
  // The link inside the integration folder points to another temporary folder. A name through it
  // must not write there, even though the name has no parent step.
  testsupport::TempDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (integration.path() + "atalho").c_str()), 0);
  concentrator->enqueue({"atalho\\fora_env.xml", "<x/>", "ID-link", false});
  concentrator->enqueue({"ok_env.xml", "<ok/>", "ID-ok", false});
  integrator->executeDownloadXML();
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(ids(concentrator->queue()), std::vector<std::string>{"ID-link"});
  EXPECT_EQ(service.logMessages(),
            std::vector<std::string>{"Documento recusado: o nome \"atalho\\fora_env.xml\" sai da pasta de integração. "
                                     "connectorIntegrationId: ID-link"});
}

// Each bad entry is logged with the decoder's message and position and stays queued. The good
// entries before and after it are still written and acknowledged together.
TEST_F(EFormsDownload, InvalidBase64IsRefusedAndKeptWhileTheOthersGoOn) {
  concentrator->enqueue({"ok1.xml", "1", "ID-ok1", false});
  concentrator->enqueue({"quebrado.xml", "", "ID-bad1", false, "PGE+\r\nPC9hPg=="});  // line breaks inside
  concentrator->enqueue({"lixo.xml", "", "ID-bad2", false, "@@@@"});
  concentrator->enqueue({"ok2.xml", "2", "ID-ok2", false});

  integrator->executeDownloadXML();

  EXPECT_EQ(documents(), (std::vector<std::string>{"ok1.xml", "ok2.xml"}));
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"ID-ok1", "ID-ok2"}}));
  EXPECT_EQ(ids(concentrator->queue()), (std::vector<std::string>{"ID-bad1", "ID-bad2"}));
  EXPECT_EQ(service.logMessages(),
            (std::vector<std::string>{
                "Documento recusado: o documentData de \"quebrado.xml\" não é Base64 válido (Invalid Base64 text: "
                "unexpected character at position 5). connectorIntegrationId: ID-bad1",
                "Documento recusado: o documentData de \"lixo.xml\" não é Base64 válido (Invalid Base64 text: "
                "unexpected character at position 1). connectorIntegrationId: ID-bad2"}));
}

// An entry whose name, content or id is not one plain text (a comment inside it, an element in
// it) is refused alone and stays queued; the entries after it are still written and acknowledged.
TEST_F(EFormsDownload, EntryThatIsNotPlainTextIsRefusedAlone) {
  // Builds an entry from raw XML so that a field can hold a comment or a child element.
  const auto raw = [](const std::string& id, const std::string& inner) {
    standin::QueuedDocument d{"", "", id, false};
    d.entryXml = "<Integration>" + inner + "</Integration>";
    return d;
  };
  concentrator->enqueue({"ok1.xml", "1", "ID-ok1", false});
  concentrator->enqueue(raw("ID-bad1",
                            "<integrationName>a<!-- x -->b.xml</integrationName><documentData>MQ==</documentData>"
                            "<connectorIntegrationId>ID-bad1</connectorIntegrationId>"));
  concentrator->enqueue(raw("ID-bad2",
                            "<integrationName>b.xml</integrationName><documentData>MQ<!-- x -->==</documentData>"
                            "<connectorIntegrationId>ID-bad2</connectorIntegrationId>"));
  concentrator->enqueue(raw("ID-bad3",
                            "<integrationName>c.xml</integrationName><documentData>MQ==</documentData>"
                            "<connectorIntegrationId><id>ID-bad3</id></connectorIntegrationId>"));
  concentrator->enqueue({"ok2.xml", "2", "ID-ok2", false});

  integrator->executeDownloadXML();

  EXPECT_EQ(documents(), (std::vector<std::string>{"ok1.xml", "ok2.xml"}));
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"ID-ok1", "ID-ok2"}}));
  EXPECT_EQ(ids(concentrator->queue()), (std::vector<std::string>{"ID-bad1", "ID-bad2", "ID-bad3"}));
  // Each field must be exactly one text node: a comment splits the name or the data in two, and a
  // child element leaves the id with none. A bad data field names its file. When the id itself
  // cannot be read, the log line ends with an empty id.
  EXPECT_EQ(service.logMessages(),
            (std::vector<std::string>{
                "Documento recusado: a entrada não pôde ser lida (Element \"integrationName\" does not contain a "
                "single text node). connectorIntegrationId: ID-bad1",
                "Documento recusado: o documentData de \"b.xml\" não pôde ser lido (Element \"documentData\" does "
                "not contain a single text node). connectorIntegrationId: ID-bad2",
                "Documento recusado: a entrada não pôde ser lida (Element \"connectorIntegrationId\" does not contain "
                "a single text node). connectorIntegrationId: "}));
  EXPECT_EQ(integrator->FResumoEforms->line(),
            "Resumo eForms: 5 documento(s) recebido(s), 2 gravado(s), 3 recusado(s), 2 confirmado(s).");
}

// A document whose file its name cannot make (a folder that does not exist, the folder itself, a
// name too long) is refused alone and stays queued; the others are written and acknowledged.
TEST_F(EFormsDownload, EntryWhoseFileCannotBeMadeIsRefusedAlone) {
  // Three names whose files cannot be opened: a missing subfolder, the empty name (the folder
  // itself), and a 308-character name that is too long for the file system.
  const std::string tooLong = std::string(300, 'n') + "_env.xml";
  concentrator->enqueue({"first.xml", "1", "ID-1", false});
  for (const std::string& name : {std::string("nao_existe\\a.xml"), std::string(), tooLong})
    concentrator->enqueue({name, "2", "ID-bad-" + std::to_string(name.size()), false});
  concentrator->enqueue({"last.xml", "3", "ID-3", false});

  const auto errors = [&] {
    integrator->TimerSystemTimer();
    std::vector<std::string> lines;
    for (const auto& m : service.logMessages())
      if (m.rfind(kStepError, 0) == 0) lines.push_back(m);
    return lines;
  }();
  // These per-document failures are not step errors, so the cycle logs none.
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(documents(), (std::vector<std::string>{"first.xml", "last.xml"}));
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"ID-1", "ID-3"}}));
  EXPECT_EQ(concentrator->queue().size(), 3u);
  std::vector<std::string> refused;
  for (const auto& m : service.logMessages())
    if (m.rfind("Documento recusado: o arquivo ", 0) == 0) refused.push_back(m);
  ASSERT_EQ(refused.size(), 3u);
  // The text for refused[1], the empty name, is not checked.
  EXPECT_NE(refused[0].find("No such file or directory"), std::string::npos) << refused[0];
  EXPECT_NE(refused[2].find("File name too long"), std::string::npos) << refused[2];
  EXPECT_TRUE(refused[0].ends_with(". connectorIntegrationId: ID-bad-16")) << refused[0];
}

// A failure that every document would meet (here a full disk) ends the step, after acknowledging
// what is already complete on disk; a temporary left by a killed run is removed at the next start.
TEST_F(EFormsDownload, FullDiskEndsTheStepAfterAcknowledgingWhatIsOnDisk) {
  const std::string small = integration.path() + "small/";
  fs::create_directory(small);
  // Mounting needs privileges; without them the test is skipped. The 64 KiB tmpfs is smaller than
  // the 100 KiB document.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
  // Detaches the mount however the test ends.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  integrator->FParametroSistema.PathRetornoERP = small;
  // A leftover .part temporary of the kind a killed run would leave; it must be gone after this
  // run.
  testsupport::writeFile(small + ".morto_env.xml.part", "<meio");
  concentrator->enqueue({"a_env.xml", "<a/>", "ID-a", false});
  concentrator->enqueue({"grande_env.xml", std::string(100 * 1024, 'x'), "ID-grande", false});
  concentrator->enqueue({"c_env.xml", "<c/>", "ID-c", false});

  const std::string error = stepError();
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  // a is written and acknowledged before the large document fills the disk. The step then ends,
  // leaving the large document and c queued, with no partial or temporary file behind.
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"ID-a"}}));
  EXPECT_EQ(ids(concentrator->queue()), (std::vector<std::string>{"ID-grande", "ID-c"}));
  EXPECT_EQ(filesBelow(small), std::vector<std::string>{"a_env.xml"}) << "no temporary, no partial file";
}

TEST_F(EFormsDownload, NonAsciiNamesAndAnswersReadBackAsSent) {
  // UTF-8 in the name, the content and the id comes through unchanged; only the final CR LF is
  // added.
  concentrator->enqueue({"nota_açaí_env.xml", "<xNome>Pão de Açúcar €</xNome>", "ID-ç", false});
  integrator->executeDownloadXML();
  EXPECT_EQ(documents(), std::vector<std::string>{"nota_açaí_env.xml"});
  EXPECT_EQ(readFile(integration.path() + "nota_açaí_env.xml"), "<xNome>Pão de Açúcar €</xNome>\r\n");
  EXPECT_EQ(concentrator->acknowledgements(), (std::vector<std::vector<std::string>>{{"ID-ç"}}));
}
