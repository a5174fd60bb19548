// What a timer or a script learns from `--once`: exit 1 when the cycle logged an error, and under
// systemd (JOURNAL_STREAM set) the log's entries on stderr, one line each with their priority.
#include <gtest/gtest.h>

#include "run_binary.h"
#include "support/test_support.h"

namespace {

using testsupport::writeFile;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(OnceExitCode, OneWhenAStepLoggedAnError) {
  const int closed = testsupport::closedPort();
  struct Case {
    const char* name;
    std::string ini;  // follows "[Params]" and PathRetornoERP
    int code;
    const char* errorLine;  // the journal's error line, "" for none
    std::vector<std::string> env = {};
    const char* detail = "";  // also in the journal
  } cases[] = {
      {"quiet cycle", "ImportaXMLAtivo=0\n[TIRdfe]\nListaCNPJ=1\n", 0, ""},
      {"database unreachable",
       "ImportaXMLAtivo=1\nIPServidorTirvel=127.0.0.1\n[Firebird]\nPorta=" + std::to_string(closed) +
           "\n[TIRdfe]\nListaCNPJ=1\n",
       1, "<3>Não conectou no DBSRV\n"},
      {"concentrator refuses the connection",
       "ImportaXMLAtivo=0\n[NDD]\nDownloadXMLAtivo=1\nUrl=http://127.0.0.1:" + std::to_string(closed) +
           "/eForms_WSNFCe/ExchangeMessage.asmx\n[TIRdfe]\nListaCNPJ=1\n",
       1, "<3>Error in executeDownloadXML: "},
      // The client library is loaded when the import first needs it: without it the process
      // starts, runs its cycle and says why the database could not be had.
      {"no Firebird client library",
       "ImportaXMLAtivo=1\n[Firebird]\nEmbarcado=1\nBanco=/nonexistent/dbsrv.gdb\n[TIRdfe]\nListaCNPJ=1\n", 1,
       "<3>Erro ao tentar conectar em: /nonexistent/dbsrv.gdb | Mensagem de Erro: Firebird client library not loaded: ",
       {"INTEGRADOR_FBCLIENT=/nonexistent/libfbclient.so.2"}, "/nonexistent/libfbclient.so.2"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir service;
    writeFile(service.path() + "Parametros.ini", "[Params]\nPathRetornoERP=" + service.path() + "in\n" + c.ini);
    const RunResult plain = runBinary({"--dir", service.path(), "--once"}, c.env);
    EXPECT_EQ(plain.code, c.code) << c.name << "\n" << plain.err;
    EXPECT_FALSE(has(plain.err, "<6>")) << c.name << ": the journal lines need JOURNAL_STREAM";

    std::vector<std::string> env = c.env;
    env.push_back("JOURNAL_STREAM=9:12345");
    const RunResult journal = runBinary({"--dir", service.path(), "--once"}, env);
    EXPECT_EQ(journal.code, c.code) << c.name;
    EXPECT_TRUE(has(journal.err, "<6>Existe o arquivo " + service.path() + "Parametros.ini\n")) << journal.err;
    EXPECT_FALSE(has(journal.err, "=====")) << "no separator lines in the journal";
    EXPECT_FALSE(has(journal.err, "\r")) << "one line per entry";
    if (*c.errorLine) EXPECT_TRUE(has(journal.err, c.errorLine)) << c.name << "\n" << journal.err;
    else EXPECT_FALSE(has(journal.err, "<3>")) << c.name << "\n" << journal.err;
    EXPECT_TRUE(has(journal.err, c.detail)) << c.name << "\n" << journal.err;
  }
}

}  // namespace
