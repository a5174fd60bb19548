// The lookups a document needs from the back office (the sale a cancellation completes, the
// point of sale of a voiding) reach the server with the document's values bound to markers,
// never written into the SQL text: a session between the readers and the server records every
// text it is handed, and none holds the document's key or CNPJ, while the rows are still found.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/firebird_session.h"
#include "erpimport/document_reader.h"
#include "import_fixture.h"
#include "support/test_env.h"

using namespace integrador;
using erptest::fixture;

namespace {

class RecordingSession final : public Session {
 public:
  explicit RecordingSession(Session& server) : server_(server) {}
  std::vector<std::string> texts;  // every SQL text handed on, in order

  bool connected() const override { return server_.connected(); }
  void disconnect() noexcept override { server_.disconnect(); }
  std::unique_ptr<Query> openQuery(const std::string& sql, const std::vector<SqlParameter>& values) override {
    texts.push_back(sql);
    return server_.openQuery(sql, values);
  }
  void execute(const std::string& sql) override {
    texts.push_back(sql);
    server_.execute(sql);
  }
  void commit() override { server_.commit(); }
  void rollback() override { server_.rollback(); }
  bool inTransaction() const override { return server_.inTransaction(); }
  PreparedStatement& prepared(const std::string& sql) override {
    texts.push_back(sql);
    return server_.prepared(sql);
  }
  bool runsExecuteBlock() const override { return server_.runsExecuteBlock(); }
  bool failedStatementKeepsTransaction() const override { return server_.failedStatementKeepsTransaction(); }

 private:
  Session& server_;
};

class LookupBinding : public erptest::ImportTest {};

}  // namespace

TEST_F(LookupBinding, DocumentValuesReachTheServerBoundNeverInTheText) {
  // The sales the cancellations complete, and the point of sale a short voiding name asks for.
  stage("nfce/nfce400-autorizada_env.xml");
  stage("sat/cfe-venda_env.xml");
  dm_->doImportERP();
  ASSERT_EQ(count(), 1);
  admin_.execute(
      "insert into TOFF_PDV_EVENTOS_WS (TOFF_CNPJ, TOFF_MOVIMENTO, TOFF_NFE_SERIE, TOFF_NFE_MODELO, TOFF_UNIDADE, "
      "TOFF_SERIAL_VIRTUAL, TOFF_CAIXA) values ('12345678000190', '14.05.2019', 1, 65, 21, 'PDV-VIRTUAL-21', 7)");
  admin_.commit();

  FirebirdSession server;
  server.open(testsupport::adminLogin(server_, *db_));
  RecordingSession session(server);
  testsupport::TestEnv env;
  struct Case {
    const char* fixture;
    const char* secret;  // the document's value the lookup is made with
    std::function<bool(DocumentReader&)> readsTheRow;
  };
  const Case cases[] = {
      {"evento/cancelamento-nfce400_evt.xml", "35190512345678000190650010000012341123456784",
       [](DocumentReader& reader) {
         RNFCe event;
         reader.readEventoNFCe(event);
         return event.Numero == 1234 && event.Status == 135;
       }},
      {"sat/cfe-cancelamento_canc.xml", "35240512345678000190599000123450456781234562",
       [](DocumentReader& reader) {
         RCFe cancel;
         reader.readCFeCanc(cancel);
         return cancel.Operacao == "C" && cancel.Unidade != 0;
       }},
      {"inut/ID35191234567800019065001000000102000000102_00120003PDV_inut.xml", "12345678000190",
       [](DocumentReader& reader) {
         RNFCe voided;
         reader.readInutNFe(voided, "ID35191234567800019065001000000102000000102_00120003PDV_inut.xml");
         return voided.Unidade == 21 && voided.Caixa == 7 && voided.Serial == "PDV-VIRTUAL-21";
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tags, atts;
    std::string xmlFileName, currentFileName, failure;
    ASSERT_TRUE(tryLoadXMLFile(fixture(c.fixture), DocumentLists{tags, atts, xmlFileName, currentFileName}, failure))
        << failure;
    DocumentReader reader(TagReader(tags, atts, xmlFileName),
                          EventStore(BackOffice{session, false, dm_->FParametroSistema.OraclePrefixo}, env));
    session.texts.clear();
    EXPECT_TRUE(c.readsTheRow(reader)) << c.fixture;
    ASSERT_FALSE(session.texts.empty()) << c.fixture << ": no lookup";
    for (const std::string& text : session.texts)
      EXPECT_EQ(text.find(c.secret), std::string::npos) << c.fixture << ": " << text;
  }
}
