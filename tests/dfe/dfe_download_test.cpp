// The DF-e download step against the stand-in tax-receipt service on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/base64.h"
#include "common/xml_dom.h"
#include "dfe/retorno_dfe.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "support/test_support.h"
#include "taxreceipt_standin.h"

namespace fs = std::filesystem;
using integrador::TDM_INTEGRADOR;
using nlohmann::json;
using standin::dfeDocument;
using standin::TaxReceiptStandIn;
using testsupport::readFile;

namespace {

const std::string kCnpj = "12345678000190";
// This is the prefix of the cycle's line when the step itself aborts. The tests expect it only for
// a failed confirmation, never for a refused document or a failed query.
const std::string kStepError = "Error in executeDownloadXMLTIRdfe: ";

// Returns the plain file names in a folder, sorted so that comparisons do not depend on directory
// order. Subfolders are skipped.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

class DfeDownload : public ::testing::Test {
 protected:
  // Tests that call SetUp again get a new service and integrator, but dir and integration, the log
  // and output folders, persist; that is why those tests call clearLog.
  void SetUp() override {
    useService(false);
    setCnpjLists("", kCnpj);
  }

  // Builds a new service and a new integrator, with the step's address pointed at the service and
  // its output pointed at the integration folder. The timeout test shows that DfeTimeout is in
  // seconds.
  void useService(bool https) {
    service = std::make_unique<TaxReceiptStandIn>(https);
    service->start();
    integrator = std::make_unique<TDM_INTEGRADOR>();
    integrador::RParametroSistema& p = integrator->FParametroSistema;
    p.DfeDownloadXMLAtivo = 1;
    p.DfeUrl = service->baseAddress();
    p.DfeTimeoutConexao = 5;
    p.DfeTimeout = 20;
    p.PathRetornoERP = integration.path();
    // A database that refuses at once, for the lists that come from the units.
    p.IPServidorTirvel = "127.0.0.1";
    p.FirebirdPorta = 1;
    // If FContinue is false, the step returns before any request, as the last test shows.
    integrator->FContinue = true;
  }

  // Parametros.ini as the step re-reads it at every run.
  void setCnpjLists(const std::string& roots, const std::string& list) {
    // Lines are CRLF-separated. A non-empty root list takes precedence over ListaCNPJ, as
    // CnpjListPrecedenceAndEmptyPieces shows.
    testsupport::writeFile(dir.path() + "Parametros.ini",
                           "[Params]\r\nIPServidorTirvel=127.0.0.1\r\n[Firebird]\r\nPorta=1\r\n[TIRdfe]\r\n"
                           "ListaRaizCNPJ=" + roots + "\r\nListaCNPJ=" + list + "\r\n");
  }

  // Recreates an empty Log folder so that only lines from the next run are counted.
  void clearLog() {
    fs::remove_all(dir.path() + "Log");
    fs::create_directory(dir.path() + "Log");
  }

  // A fresh service holding one document for each of the CNPJs 111 and 222, and an empty log.
  void restartWithTwoCnpjs() {
    // SetUp replaces the service, so earlier pending documents, misbehaviours and raw answers are
    // gone before the two documents are added.
    SetUp();
    setCnpjLists("", "111,222");
    clearLog();
    service->addPending(dfeDocument("111", "A", "0", "<a/>"));
    service->addPending(dfeDocument("222", "B", "0", "<b/>"));
  }

  // Runs the step through the cycle, so an error shows as the cycle's log line.
  void run() { integrator->TimerSystemTimer(); }

  std::vector<std::string> log() const { return dir.logMessages(); }
  // rfind from position 0 matches the prefix only at the start of a line.
  std::vector<std::string> logStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& m : log())
      if (m.rfind(prefix, 0) == 0) out.push_back(m);
    return out;
  }
  std::vector<std::string> documents() const { return filesIn(integration.path()); }
  std::string document(const std::string& name) const { return readFile(integration.path() + name); }
  // Takes the first entry of the cnpjs array of each get_pendents request the service received,
  // which gives the queried CNPJs in order. update_pendents requests are ignored.
  std::vector<std::string> askedCnpjs() const {
    std::vector<std::string> out;
    for (const auto& [op, data] : service->requests())
      if (op == "get_pendents") out.push_back(json::parse(data)["cnpjs"][0].get<std::string>());
    return out;
  }

  testsupport::ServiceDir dir;
  testsupport::TempDir integration;
  std::unique_ptr<TaxReceiptStandIn> service;
  std::unique_ptr<TDM_INTEGRADOR> integrator;
};

// Codes map to file suffixes: 0 and 4 give _env, 1, 6 and 7 give _evt, and 2 gives _inut. Codes 3,
// 5 and 8 write no file, yet all nine indexes are confirmed in a single update call.
TEST_F(DfeDownload, EveryOperacaoGetsItsFileAndEveryIndexIsConfirmed) {
  for (int code = 0; code <= 8; ++code)
    service->addPending(dfeDocument(kCnpj, "IDX" + std::to_string(code), std::to_string(code),
                                    "<doc>" + std::to_string(code) + "\n</doc>"));
  run();
  EXPECT_EQ(documents(), (std::vector<std::string>{"IDX0_env.xml", "IDX1_evt.xml", "IDX2_inut.xml", "IDX4_env.xml",
                                                   "IDX6_evt.xml", "IDX7_evt.xml"}));
  // The LF inside the content is written as CRLF, and a trailing CRLF is added.
  EXPECT_EQ(document("IDX0_env.xml"), "<doc>0\r\n</doc>\r\n");
  EXPECT_EQ(document("IDX4_env.xml"), "<doc>4\r\n</doc>\r\n");
  EXPECT_EQ(service->confirmations(),
            (std::vector<std::vector<std::string>>{
                {"IDX0", "IDX1", "IDX2", "IDX3", "IDX4", "IDX5", "IDX6", "IDX7", "IDX8"}}));
  EXPECT_TRUE(service->pending().empty());
  // The last document, code 8, leaves its empty XML in the exchange file.
  EXPECT_EQ(readFile(dir.path() + "3data_send.xml"), "");

  // There is one query for the single listed CNPJ and one confirmation carrying every index of the
  // answer.
  EXPECT_EQ(logStartingWith("Request send:"), std::vector<std::string>{"Request send:{\"cnpjs\":[\"" + kCnpj + "\"]}"});
  ASSERT_EQ(logStartingWith("Response send:").size(), 1u);
  EXPECT_EQ(logStartingWith("Request update:"),
            std::vector<std::string>{
                R"(Request update:{"indexes":["IDX0","IDX1","IDX2","IDX3","IDX4","IDX5","IDX6","IDX7","IDX8"]})"});
  EXPECT_EQ(logStartingWith("Response update:"),
            std::vector<std::string>{R"(Response update:{"content":1,"status":{"code":200}})"});
  EXPECT_EQ(logStartingWith("update xml integrado:"), std::vector<std::string>{"update xml integrado: sucesso."});
  EXPECT_TRUE(logStartingWith("Exception").empty());
  EXPECT_TRUE(logStartingWith("Error in").empty());
  // Nine received minus the three codes that write no file gives six written; all nine are
  // confirmed.
  EXPECT_EQ(logStartingWith("Resumo DF-e:"),
            std::vector<std::string>{"Resumo DF-e: CNPJ " + kCnpj + ": 9 recebido(s), 6 gravado(s), 9 confirmado(s)."});
  EXPECT_FALSE(integrator->FLastCycleLoggedError);
}

// Code 5 writes no integration file. Its content, ending in CRLF, replaces 3data_send.xml in the
// service folder, and the document is still confirmed.
TEST_F(DfeDownload, CodesThreeAndFiveGoOnlyThroughTheExchangeFile) {
  service->addPending(dfeDocument(kCnpj, "IDX5", "5", "<cinco/>"));
  run();
  EXPECT_TRUE(documents().empty());
  EXPECT_EQ(readFile(dir.path() + "3data_send.xml"), "<cinco/>\r\n");
  EXPECT_EQ(service->confirmations(), (std::vector<std::vector<std::string>>{{"IDX5"}}));
}

// With a serial, the name is the index, then "_", then und and num_pdv each zero-padded to four
// digits (7 becomes 0007 and 12 becomes 0012), then the serial and "_inut.xml".
TEST_F(DfeDownload, VoidingWithSerialGetsTheLongSuffix) {
  const std::string index(43, '3');  // the length the voiding reader expects
  json doc = dfeDocument(kCnpj, index, "2", "<inut/>");
  doc["serial"] = "SERIAL0123456789ABCD";
  doc["und"] = 7;  // a number is read as its text
  doc["num_pdv"] = "12";
  service->addPending(doc);
  run();
  EXPECT_EQ(documents(), std::vector<std::string>{index + "_00070012SERIAL0123456789ABCD_inut.xml"});
  EXPECT_EQ(service->confirmations().size(), 1u);
}

// A unit that is no number is that document's own fault: it alone is refused and stays pending.
TEST_F(DfeDownload, VoidingWithSerialAndABadUnitIsRefusedAlone) {
  json doc = dfeDocument(kCnpj, "IDX2", "2", "<inut/>");
  doc["serial"] = "S1";
  doc.erase("und");  // trap D: und missing, so num_pdv and serial are not read either
  service->addPending(doc);
  json bad = dfeDocument(kCnpj, "IDX2b", "2", "<inut/>");
  bad["und"] = "sete";
  bad["serial"] = "S2";
  service->addPending(bad);
  service->addPending(dfeDocument("99999999000199", "OTHER", "0", "<x/>"));
  // A second CNPJ is listed to show that a refused document does not stop the step: both CNPJs are
  // asked, and each gets its own confirmation call.
  setCnpjLists("", kCnpj + ",99999999000199");
  run();
  EXPECT_EQ(documents(), (std::vector<std::string>{"IDX2_inut.xml", "OTHER_env.xml"}));  // the silent trap left no serial
  EXPECT_TRUE(logStartingWith(kStepError).empty());
  EXPECT_EQ(logStartingWith("Documento recusado"),
            std::vector<std::string>{"Documento recusado: index \"IDX2b\", operacao \"2\": 'sete' is not a valid integer "
                                     "value. Fica pendente no serviço."});
  // Each confirmation lists only the accepted indexes. IDX2b is left out and stays as the single
  // pending document.
  EXPECT_EQ(service->confirmations(), (std::vector<std::vector<std::string>>{{"IDX2"}, {"OTHER"}}));
  EXPECT_EQ(service->pending().size(), 1u);
  EXPECT_EQ(askedCnpjs(), (std::vector<std::string>{kCnpj, "99999999000199"}));
}

// For code 4, xml_recibo is tried first and xml second, and each failure logs an Exception line
// naming the member. Only when both fail is the document refused, with both reasons joined by ";
// ".
TEST_F(DfeDownload, CodeFourFallsBackToXml) {
  json fallback = dfeDocument(kCnpj, "IDX4a", "4", "");
  fallback.erase("xml_recibo");
  fallback["xml"] = integrador::encodeBase64("<from-xml/>");
  json neither = dfeDocument(kCnpj, "IDX4b", "4", "");
  neither["xml_recibo"] = "@@@@";
  service->addPending(fallback);
  service->addPending(neither);
  run();
  EXPECT_EQ(documents(), std::vector<std::string>{"IDX4a_env.xml"});
  EXPECT_EQ(document("IDX4a_env.xml"), "<from-xml/>\r\n");
  EXPECT_EQ(logStartingWith("Exception"),
            (std::vector<std::string>{"Exception xml_recibo: Value 'xml_recibo' not found",
                                      "Exception xml_recibo: Invalid Base64 text: unexpected character at position 1",
                                      "Exception xml: Value 'xml' not found"}));
  // Neither member gave a document: it is not written, not confirmed, and stays at the service.
  EXPECT_EQ(logStartingWith("Documento recusado"),
            std::vector<std::string>{"Documento recusado: index \"IDX4b\", operacao \"4\": xml_recibo: Invalid Base64 "
                                     "text: unexpected character at position 1; xml: Value 'xml' not found. Fica "
                                     "pendente no serviço."});
  EXPECT_EQ(service->confirmations(), (std::vector<std::vector<std::string>>{{"IDX4a"}}));
  ASSERT_EQ(service->pending().size(), 1u);
  EXPECT_EQ(service->pending()[0]["index"], "IDX4b");
}

// A document without its content, or with a required member unreadable (the members after it
// then stay unread), is logged, neither written nor confirmed: it stays pending at the service.
TEST_F(DfeDownload, DocumentMissingAMemberIsRefusedAndStaysPending) {
  json doc = dfeDocument(kCnpj, "IDX0", "0", "");
  doc.erase("xml_recibo");
  service->addPending(doc);
  json early = dfeDocument(kCnpj, "IDXE", "1", "<e/>");
  early["coo"] = json::array();  // unreadable as text: the members after it stay empty
  early["chave_acesso"] = "CHAVE-E";
  service->addPending(early);
  run();
  // Each refused document logs two Exception lines: the reason, then an identifying value, which
  // is the index for IDX0 and the access key for the other.
  EXPECT_EQ(logStartingWith("Exception"),
            (std::vector<std::string>{"Exception ParseJSONValue: Value 'xml_recibo' not found",
                                      "Exception ParseJSONValue: IDX0", "Exception ParseJSONValue: Value 'coo' is not a text",
                                      "Exception ParseJSONValue: CHAVE-E"}));
  EXPECT_TRUE(documents().empty());
  // The second refusal shows an empty index and operacao because those members were not read once
  // coo failed.
  EXPECT_EQ(logStartingWith("Documento recusado"),
            (std::vector<std::string>{
                "Documento recusado: index \"IDX0\", operacao \"0\": Value 'xml_recibo' not found. Fica pendente no "
                "serviço.",
                "Documento recusado: index \"\", operacao \"\": Value 'coo' is not a text. Fica pendente no serviço."}));
  EXPECT_TRUE(service->confirmations().empty());
  EXPECT_EQ(service->pending().size(), 2u);

  // Empty Base64 text gives no content either.
  SetUp();
  clearLog();
  // An empty xml_recibo decodes to no content, so IDXV is refused with "sem conteúdo", while IDXOK
  // in the same answer is written and confirmed.
  service->addPending(dfeDocument(kCnpj, "IDXV", "0", ""));
  service->addPending(dfeDocument(kCnpj, "IDXOK", "0", "<ok/>"));
  run();
  EXPECT_EQ(documents(), std::vector<std::string>{"IDXOK_env.xml"});
  EXPECT_EQ(service->confirmations(), (std::vector<std::vector<std::string>>{{"IDXOK"}}));
  EXPECT_EQ(logStartingWith("Documento recusado"),
            std::vector<std::string>{"Documento recusado: index \"IDXV\", operacao \"0\": sem conteúdo (xml_recibo "
                                     "vazio). Fica pendente no serviço."});
}

// A file its name cannot make (too long for the file system) is refused alone; a temporary left
// by a killed run is removed, and none is left behind.
TEST_F(DfeDownload, FileThatCannotBeMadeIsRefusedAloneAndNoTemporaryStays) {
  // The leftover .part file must be gone after the run, because documents() lists every regular
  // file, hidden ones included.
  testsupport::writeFile(integration.path() + ".IDXK_env.xml.part", "<meio");
  // A 300-character index yields a file name the file system rejects. Only that document is
  // refused, with the system's error text in its line, and the other two are confirmed in one
  // call.
  const std::string longIndex(300, 'L');
  service->addPending(dfeDocument(kCnpj, "IDX1", "0", "<um/>"));
  service->addPending(dfeDocument(kCnpj, longIndex, "0", "<longo/>"));
  service->addPending(dfeDocument(kCnpj, "IDX3", "1", "<tres/>"));
  run();
  EXPECT_EQ(documents(), (std::vector<std::string>{"IDX1_env.xml", "IDX3_evt.xml"}));
  EXPECT_EQ(service->confirmations(), (std::vector<std::vector<std::string>>{{"IDX1", "IDX3"}}));
  const auto refused = logStartingWith("Documento recusado: index \"" + longIndex + "\"");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("File name too long"), std::string::npos) << refused[0];
  EXPECT_TRUE(logStartingWith(kStepError).empty());
}

// Each case breaks the get_pendents answer in a different way. In every case both CNPJs are still
// asked, nothing is written or confirmed, the step does not abort, and the summary marks each
// query as failed. A 500 status logs no Exception line, while an unusable answer logs one per
// CNPJ.
TEST_F(DfeDownload, FailedAnswersWriteAndConfirmNothingAndTheNextCnpjIsAsked) {
  setCnpjLists("", "111,222");
  struct Case {
    std::optional<std::string> raw;  // nothing: status 500 from the stand-in
    std::string exception;           // expected "Exception: " line, empty for none
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"this is not JSON", "Exception: Invalid JSON: "},
      {"[1]", "Exception: The JSON text is not an object"},
      {R"({"status":{}})", "Exception: Value 'status.code' not found"},
      {R"({"status":{"code":"abc"}})", "Exception: Value 'status.code' is not an integer: \"abc\""},
      {R"({"status":{"code":200}})", "Exception: Value 'content' not found"},
      {R"({"status":{"code":200},"content":{}})", "Exception: Value 'content' is not an array"},
      {R"({"status":{"code":200},"content":[7]})", "Exception: Element 0 of 'content' is not an object"},
      {R"({"status":{"code":200},"content":[{"id":[]}]})", "Exception: Value 'chave_acesso' not found"},
  };
  for (const auto& c : cases) {
    SetUp();
    setCnpjLists("", "111,222");
    clearLog();
    service->addPending(dfeDocument("111", "A", "0", "<a/>"));
    if (c.raw) service->setRawAnswer("get_pendents", *c.raw);
    else service->setStatusCode(500);
    run();
    const std::string label = c.raw.value_or("500");
    // Both responses are logged, one per CNPJ, even when the status is 500.
    EXPECT_EQ(logStartingWith("Response send:").size(), 2u) << label;
    const auto exceptions = logStartingWith("Exception: ");
    if (c.exception.empty()) {
      EXPECT_TRUE(exceptions.empty()) << label;
    } else {
      ASSERT_EQ(exceptions.size(), 2u) << label;
      EXPECT_EQ(exceptions[0].rfind(c.exception, 0), 0u) << exceptions[0];
    }
    EXPECT_TRUE(documents().empty()) << label;
    EXPECT_TRUE(service->confirmations().empty()) << label;
    EXPECT_EQ(askedCnpjs(), (std::vector<std::string>{"111", "222"})) << label;
    EXPECT_TRUE(logStartingWith(kStepError).empty()) << label;
    ASSERT_TRUE(integrator->FResumoDfe) << label;
    EXPECT_EQ(integrator->FResumoDfe->line(), "Resumo DF-e: CNPJ 111: consulta falhou; CNPJ 222: consulta falhou.")
        << label;
    EXPECT_TRUE(integrator->FResumoDfe->failed()) << label;
  }
}

// A status code given as the text "200" is accepted, and an empty content list sends no
// update_pendents request.
TEST_F(DfeDownload, StatusAsTextAndEmptyContent) {
  service->setRawAnswer("get_pendents", R"({"status":{"code":"200"},"content":[]})");
  run();
  EXPECT_TRUE(documents().empty());
  EXPECT_EQ(service->requests().size(), 1u);  // no update_pendents call
  EXPECT_TRUE(logStartingWith("Exception").empty());
}

// Confirmation answers are only reported: content 0 logs Falhou, true logs sucesso, and a non-200
// status logs the failure line without reading content. In every case the next CNPJ still gets its
// confirmation.
TEST_F(DfeDownload, ConfirmationAnswers) {
  struct Case {
    std::string answer;
    std::string line;
  };
  const Case cases[] = {
      {R"({"status":{"code":200},"content":0})", "update xml integrado: Falhou."},
      {R"({"status":{"code":200},"content":true})", "update xml integrado: sucesso."},
      {R"({"status":{"code":"500"}})", "Falha no retorno do update dos XMLs."},  // content is not read
  };
  for (const auto& c : cases) {
    restartWithTwoCnpjs();
    service->setRawAnswer("update_pendents", c.answer);
    run();
    EXPECT_EQ(logStartingWith(c.line).size(), 2u) << c.answer;
    EXPECT_EQ(logStartingWith("update xml integrado:").size() + logStartingWith("Falha no retorno").size(), 2u);
    EXPECT_EQ(service->confirmations().size(), 2u) << c.answer;  // the step goes on with the next CNPJ
    EXPECT_TRUE(logStartingWith(kStepError).empty());
  }
}

// An HTTP error, a fault, a missing content or broken JSON in the update answer aborts the step,
// unlike the non-200 status of the previous test. One step error line is logged, the second CNPJ
// is never asked, the file already written stays, and both documents remain pending.
TEST_F(DfeDownload, FailedConfirmationEndsTheStep) {
  struct Case {
    standin::Misbehaviour misbehaviour;
    std::optional<std::string> raw;
    std::string error;
  };
  const Case cases[] = {
      {{.onlyFor = "update_pendents", .http500 = true}, std::nullopt, "HTTP error 500 from "},
      {{.onlyFor = "update_pendents", .soapFault = true}, std::nullopt, "Stand-in fault for update_pendents"},
      {{}, R"({"status":{"code":200}})", "Value 'content' not found"},
      {{}, "not json", "Invalid JSON: "},
  };
  for (const auto& c : cases) {
    restartWithTwoCnpjs();
    service->setMisbehaviour(c.misbehaviour);
    if (c.raw) service->setRawAnswer("update_pendents", *c.raw);
    run();
    const auto errors = logStartingWith(kStepError);
    ASSERT_EQ(errors.size(), 1u) << c.error;
    EXPECT_EQ(errors[0].rfind(kStepError + c.error, 0), 0u) << errors[0];
    // The last 21 characters are CRLF plus "Current agent key: ", with nothing after them.
    EXPECT_EQ(errors[0].substr(errors[0].size() - 21), "\r\nCurrent agent key: ");
    EXPECT_EQ(askedCnpjs(), std::vector<std::string>{"111"});
    EXPECT_EQ(documents(), std::vector<std::string>{"A_env.xml"});  // written files stay
    EXPECT_EQ(service->pending().size(), 2u);
  }
}

// Empty pieces and the trailing line end are skipped when asking, but the stored parameter keeps
// the empty pieces and loses only the CRLF.
TEST_F(DfeDownload, CnpjListPrecedenceAndEmptyPieces) {
  setCnpjLists("", ",111,,222,\r\n");
  run();
  EXPECT_EQ(askedCnpjs(), (std::vector<std::string>{"111", "222"}));
  EXPECT_EQ(integrator->FParametroSistema.DfeListaCNPJ, ",111,,222,");

  // Roots set: the list comes from the database's units and ListaCNPJ is not read at all.
  SetUp();
  clearLog();
  // With roots set, the CNPJs come from the database units that match them. That database refuses
  // the connection here, so nothing is asked and "333" is ignored.
  setCnpjLists("12345678", "333");
  run();
  EXPECT_TRUE(askedCnpjs().empty());
  EXPECT_FALSE(logStartingWith("Vai Carregar as unidades da base que pertencem as raizes indicadas: 12345678").empty());
  EXPECT_TRUE(logStartingWith("Vai executar com a lista de cnpjs parametrizadas:").empty());

  // Neither: all units of the database (none reachable here), so no request.
  SetUp();
  clearLog();
  setCnpjLists("", "");
  run();
  EXPECT_TRUE(askedCnpjs().empty());
  EXPECT_FALSE(logStartingWith("Nao foi parametrizada a lista de cnpjs.").empty());
}

// The service stalls for 60 s, and the 1 s timeout must cut each request so that both CNPJs are
// tried well within 15 s, each logging a timeout line.
TEST_F(DfeDownload, UnansweredRequestEndsWithinTheTimeoutAndTheNextCnpjIsAsked) {
  setCnpjLists("", "111,222");
  service->setMisbehaviour({.delayMs = 60000});
  integrator->FParametroSistema.DfeTimeout = 1;
  const auto started = std::chrono::steady_clock::now();
  run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));  // 2 x 1 s configured
  const auto exceptions = logStartingWith("Exception: ");
  ASSERT_EQ(exceptions.size(), 2u);
  EXPECT_NE(exceptions[0].find("Timeout was reached"), std::string::npos) << exceptions[0];
  EXPECT_TRUE(documents().empty());
}

// Indexes with "/", "\", "..", or an absolute path, and a serial that carries a path, all produce
// names outside the integration folder, so they are refused and stay pending. The ".." index has
// code 3, writes no file, and so is confirmed.
TEST_F(DfeDownload, NamesThatLeaveTheFolderAreRefusedAndNotConfirmed) {
  const std::string outside = fs::path(integration.path()).parent_path().filename().string() + "-dfe";
  for (const std::string& index : std::vector<std::string>{"../" + outside, "sub/x", "..\\" + outside, "/tmp/" + outside})
    service->addPending(dfeDocument(kCnpj, index, "0", "<bad/>"));
  json serial = dfeDocument(kCnpj, "IDX", "2", "<bad/>");
  serial["serial"] = "/../../" + outside;
  service->addPending(serial);
  service->addPending(dfeDocument(kCnpj, "..", "3", "<no-file-of-its-own/>"));
  service->addPending(dfeDocument(kCnpj, "GOOD", "0", "<good/>"));
  run();
  EXPECT_EQ(documents(), std::vector<std::string>{"GOOD_env.xml"});
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / (outside + "_env.xml")));
  EXPECT_EQ(service->confirmations(), (std::vector<std::vector<std::string>>{{"..", "GOOD"}}));
  const auto refused = logStartingWith("Documento recusado: ");
  // There are five refusals, for the four indexes and the serial, and each message names the
  // computed file name.
  ASSERT_EQ(refused.size(), 5u);
  EXPECT_EQ(refused[0], "Documento recusado: o nome \"../" + outside + "_env.xml\" sai da pasta de integração.");
  EXPECT_EQ(service->pending().size(), 5u);
}

// An unknown code is written under the _dfe.xml suffix, logged with that name, and confirmed like
// any other.
TEST_F(DfeDownload, UnknownOperacaoIsKeptUnderAListedNameLoggedAndConfirmed) {
  service->addPending(dfeDocument(kCnpj, "IDX9", "9", "<nove/>"));
  run();
  EXPECT_EQ(documents(), std::vector<std::string>{"IDX9_dfe.xml"});
  EXPECT_EQ(logStartingWith("Documento com operacao desconhecida"),
            std::vector<std::string>{"Documento com operacao desconhecida \"9\" gravado como IDX9_dfe.xml"});
  EXPECT_EQ(service->confirmations(), (std::vector<std::vector<std::string>>{{"IDX9"}}));
}

// Content in UTF-8, in ISO-8859-1, and with no declaration must all read back through the
// integrator's own loader as the characters sent. The Latin file is kept in its declared encoding,
// not converted.
TEST_F(DfeDownload, AccentedDocumentsReadBackAsSent) {
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfe><xNome>Pão de Açúcar – Ω</xNome></nfe>";
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<nfe><xNome>Coração São João</xNome></nfe>";
  const std::string none = "<nfe><xNome>Açaí</xNome></nfe>";
  service->addPending(dfeDocument(kCnpj, "U", "0", utf8));
  service->addPending(dfeDocument(kCnpj, "L", "0", latin));
  service->addPending(dfeDocument(kCnpj, "N", "0", none));
  run();
  struct Case {
    const char* file;
    const char* text;
  };
  // The import's own loader and tag reader see exactly the characters the service sent.
  for (const Case c : {Case{"U_env.xml", "Pão de Açúcar – Ω"}, Case{"L_env.xml", "Coração São João"},
                       Case{"N_env.xml", "Açaí"}}) {
    ASSERT_TRUE(integrator->loadXMLFile(integration.path() + c.file)) << c.file;
    EXPECT_EQ(integrator->getStrFromTag("xNome"), c.text) << c.file;
  }
  EXPECT_NE(document("L_env.xml").find("Cora\xE7\xE3o"), std::string::npos);  // in the declared encoding
}

// The first run fails certificate checking because no CA is configured. After the service's
// certificate is written as PEM and named in DfeCertificadoCA, the same pending document is
// downloaded.
TEST_F(DfeDownload, HttpsWithTheConfiguredCaOnly) {
  useService(true);
  service->addPending(dfeDocument(kCnpj, "TLS", "0", "<t/>"));
  run();
  const auto exceptions = logStartingWith("Exception: ");
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_NE(exceptions[0].find("certificate"), std::string::npos) << exceptions[0];
  EXPECT_TRUE(documents().empty());

  const std::string ca = dir.path() + "standin-ca.pem";
  service->certificate()->writePem(ca);
  integrator->FParametroSistema.DfeCertificadoCA = ca;
  run();
  EXPECT_EQ(documents(), std::vector<std::string>{"TLS_env.xml"});
}

// The step is called directly here, not through the cycle. DfeDownloadXMLAtivo values other than
// 1, or FContinue set to false, return before any request, log line or file.
TEST_F(DfeDownload, SwitchedOffOrStoppedDoesNothing) {
  service->addPending(dfeDocument(kCnpj, "A", "0", "<a/>"));
  for (int value : {0, 2}) {
    integrator->FParametroSistema.DfeDownloadXMLAtivo = value;
    integrator->executeDownloadXMLTIRdfe();
  }
  integrator->FParametroSistema.DfeDownloadXMLAtivo = 1;
  integrator->FContinue = false;
  integrator->executeDownloadXMLTIRdfe();
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(documents().empty());
}
