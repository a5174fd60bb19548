// What a timer or a script learns from `--once`: exit 1 when the cycle logged an error, and under
// systemd (JOURNAL_STREAM set) the log's entries on stderr, one line each with their priority,
// the first naming the program, its instance and its folder.
#include <gtest/gtest.h>

#include <regex>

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
    std::string detail = "";  // also in the journal
  } cases[] = {
      {"quiet cycle", "ImportaXMLAtivo=0\n[TIRdfe]\nListaCNPJ=1\n", 0, ""},
      {"database unreachable",
       "ImportaXMLAtivo=1\nIPServidorTirvel=127.0.0.1\n[Firebird]\nPorta=" + std::to_string(closed) +
           "\n[TIRdfe]\nListaCNPJ=1\n",
       1, "<3>Não conectou no DBSRV\n", {},
       "<3>Não conectou no DBSRV\n<6>Firebird server: 127.0.0.1 port " + std::to_string(closed) +
           " refused the connection: nothing listens on that port"},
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
    // The first entry says which program and instance wrote the log.
    EXPECT_EQ(journal.err.rfind("<6>srvIntegradorNDD ", 0), 0u) << journal.err;
    EXPECT_TRUE(has(journal.err.substr(0, journal.err.find('\n') + 1),
                    " starts one cycle (--once; service srvIntegradorNDD, folder " + service.path() + ")\n"))
        << journal.err;
    EXPECT_TRUE(has(journal.err, "<6>Existe o arquivo " + service.path() + "Parametros.ini\n")) << journal.err;
    EXPECT_FALSE(has(journal.err, "=====")) << "no separator lines in the journal";
    EXPECT_FALSE(has(journal.err, "\r")) << "one line per entry";
    if (*c.errorLine) EXPECT_TRUE(has(journal.err, c.errorLine)) << c.name << "\n" << journal.err;
    else EXPECT_FALSE(has(journal.err, "<3>")) << c.name << "\n" << journal.err;
    EXPECT_TRUE(has(journal.err, c.detail)) << c.name << "\n" << journal.err;
  }
}

// From a terminal, --once shows each entry of its log as it writes it: the time, "ERRO " for an
// error entry, the message on one line. Redirected to a file, its standard error stays quiet.
TEST(OnceExitCode, FromATerminalEachLogEntryShows) {
  testsupport::TempDir service;
  writeFile(service.path() + "Parametros.ini", "[Params]\nPathRetornoERP=" + service.path() +
                                                   "in\nImportaXMLAtivo=1\nIPServidorTirvel=127.0.0.1\n[Firebird]\nPorta=" +
                                                   std::to_string(testsupport::closedPort()) + "\n[TIRdfe]\nListaCNPJ=1\n");
  const RunResult terminal = runBinaryOnTerminal({"--dir", service.path(), "--once"});
  EXPECT_EQ(terminal.code, 1) << terminal.err;
  const std::vector<std::string> lines = testsupport::linesStartingWith(terminal.err, "");
  ASSERT_FALSE(lines.empty()) << "nothing on the terminal";
  EXPECT_TRUE(std::regex_search(lines.front(), std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2} srvIntegradorNDD .* starts one "
                                                           "cycle \\(--once; service srvIntegradorNDD, folder ")))
      << terminal.err;
  EXPECT_TRUE(std::regex_search(terminal.err, std::regex("\n[0-9:]{8} ERRO Não conectou no DBSRV\r?\n"))) << terminal.err;
  EXPECT_TRUE(has(terminal.err, " Existe o arquivo " + service.path() + "Parametros.ini")) << terminal.err;

  const RunResult redirected = runBinary({"--dir", service.path(), "--once"});
  EXPECT_EQ(redirected.err, "") << "an entry on a redirected standard error";
}

}  // namespace
