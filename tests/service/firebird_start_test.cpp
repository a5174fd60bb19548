// The executable on a Firebird back office with the DF-e step off, as a new store configures it:
// only [Params] and [Firebird]. The units query has no Oracle session to run on; that is logged
// and neither the start nor the import stops on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "database/firebird_session.h"
#include "run_binary.h"
#include "support/firebird_test_db.h"
#include "support/test_support.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class FirebirdStart : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    server_ = server;
    in_ = dir_.path() + "in/";
    std::filesystem::create_directories(in_);
    writeFile(dir_.path() + "Parametros.ini",
              "[Params]\r\nImportaXMLAtivo=1\r\nPathRetornoERP=" + in_ + "\r\nBD=FIREBIRD\r\nIPServidorTirvel=" +
                  server.host + "\r\n[Firebird]\r\nBanco=" + db_->path() + "\r\nUsuario=" + server.user +
                  "\r\nSenha=" + server.password + "\r\nPorta=" + std::to_string(server.port) + "\r\n");
    const std::string sample = testsupport::sourceDir() + "/examples/integration/nfce400-autorizada_env.xml";
    writeFile(in_ + "nfce400-autorizada_env.xml", readFile(sample));
    integrador::FirebirdSession admin;
    admin.open(testsupport::adminLogin(server, *db_));
    admin.execute("delete from TOFF_EVENTO_NFCE");
    admin.commit();
  }

  int storedRows() {
    integrador::FirebirdSession admin;
    admin.open(testsupport::adminLogin(server_, *db_));
    return admin.openQuery("select count(1) N from TOFF_EVENTO_NFCE")->asInteger("N");
  }

  // The messages from "Vai Carregar as unidades..." to "Parametros:", as the start logged them.
  std::vector<std::string> cnpjListLines() const {
    const auto log = dir_.logMessages();
    const auto first = std::find(log.begin(), log.end(), "Vai Carregar as unidades...");
    const auto last = std::find(first, log.end(), "Parametros:" + in_);
    if (first == log.end() || last == log.end()) return {};
    return std::vector<std::string>(first, last + 1);
  }

  void expectStartedAndImported() {
    EXPECT_EQ(storedRows(), 1);
    EXPECT_FALSE(testsupport::exists(in_ + "nfce400-autorizada_env.xml"));
    const auto lines = cnpjListLines();
    ASSERT_EQ(lines.size(), 8u) << dir_.logBytes();
    EXPECT_EQ(lines[1], "Nao foi setadas as raizes de cnpj..");
    EXPECT_EQ(lines[2], "Nao foi parametrizada a lista de cnpjs. Será carregado os cnpjs disponiveis na base.");
    EXPECT_EQ(lines[3], "connect -> Servidor Respondeu: " + server_.host);
    EXPECT_EQ(lines[4], "clsRemoteConnection -> connected");
    EXPECT_EQ(lines[5].rfind("Erro ao carregar as unidades: ", 0), 0u) << lines[5];
    EXPECT_GT(lines[5].size(), std::string("Erro ao carregar as unidades: ").size()) << "the error text follows";
    EXPECT_EQ(lines[6], "Lista de Cnpjs disponíveis na base: ");
    const auto log = dir_.logMessages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Resumo importação: " + in_ +
                            ": 1 importado(s), 1 arquivado(s), 0 aguardando, 0 movido(s) para ERRO, 0 movido(s) "
                            "para OLD."),
              log.end())
        << dir_.logBytes();
  }

  testsupport::FirebirdServer server_;
  testsupport::ServiceDir dir_;
  std::string in_;
};

TEST_F(FirebirdStart, OnceImportsWithoutAnOracleSession) {
  const RunResult r = runBinary({"--dir", dir_.path(), "--once"});
  EXPECT_EQ(r.code, 0) << r.err;
  expectStartedAndImported();
}

TEST_F(FirebirdStart, ServiceStartsAndImportsWithoutAnOracleSession) {
  const ServiceRun run = runServiceUntilReady(dir_.path());
  EXPECT_TRUE(run.ready) << dir_.logBytes();
  EXPECT_EQ(run.exitCode, 0);
  expectStartedAndImported();
  const auto log = dir_.logMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "#Sistema iniciado"), log.end());
}

}  // namespace
