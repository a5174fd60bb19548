#include <gtest/gtest.h>

#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/database_logons.h"
#include "platform/file_system.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::writeFile;

namespace {

// What a folder without its trailing separator gets.
const std::string kSeparator(1, platform::pathSeparator());

std::vector<std::string> tail(const std::vector<std::string>& v, size_t n) {
  return std::vector<std::string>(v.end() - static_cast<long>(std::min(n, v.size())), v.end());
}

}  // namespace

TEST(Parameters, MissingFileGivesDefaultsAndStepsOff) {
  testsupport::ServiceDir dir;
  TDM_INTEGRADOR dm;
  dm.readParameters(false);
  const auto& p = dm.FParametroSistema;
  EXPECT_EQ(p.Intervalo, 30);
  EXPECT_EQ(p.QtdeDias, 30);
  EXPECT_EQ(p.QtdeDiasErro, 3);
  EXPECT_EQ(p.PathRetornoERP, kDefaultPathRetornoERP);
  EXPECT_EQ(p.ImportaXMLAtivo, 0);
  EXPECT_EQ(p.NDDDownloadXMLAtivo, 0);
  EXPECT_EQ(p.DfeDownloadXMLAtivo, 0);
  EXPECT_EQ(p.BD, "");
  EXPECT_EQ(dm.FDirList, std::vector<std::string>{kDefaultPathRetornoERP});
  const auto log = dir.logMessages();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Não existe o arquivo " + dir.path() + "Parametros.ini");
  EXPECT_EQ(log.back(), std::string("Parametros:") + kDefaultPathRetornoERP);
}

// A Parametros.ini that is there but cannot be read is no missing one: the start fails and says
// why, instead of running on the defaults (here a folder at its name; on Windows also a file the
// service's account may not read).
TEST(Parameters, UnreadableFileStopsTheStart) {
  testsupport::ServiceDir dir;
  ASSERT_TRUE(platform::createFolder(dir.path() + "Parametros.ini") == 0);
  TDM_INTEGRADOR dm;
  try {
    dm.readParameters(false);
    ADD_FAILURE() << "read as if missing";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Parametros.ini cannot be read: " + dir.path() + "Parametros.ini is not a file");
  }
}

TEST(Parameters, ValuesDefaultsAndTrailingSeparator) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Parametros.ini",
            "[PARAMS]\r\nIntervalo=0x0A\r\nPathRetornoERP=/srv/int\r\nBD=oracle\r\n"
            "[oracle]\r\nOraclePrefixo=2\r\nPort=\r\n"
            "[NDD]\r\nDownloadXMLAtivo=1\r\nUrl=http://ndd\r\nDataLimit=abc\r\n"
            "[TIRdfe]\r\nUrl=http://dfe\r\nListaCNPJ=111,222\r\n"
            "[Firebird]\r\nPorta=3051\r\nEmbarcado=1\r\n");
  TDM_INTEGRADOR dm;
  dm.readParameters(false);
  const auto& p = dm.FParametroSistema;
  EXPECT_EQ(p.Intervalo, 10);
  EXPECT_EQ(p.QtdeDias, 30);
  EXPECT_EQ(p.QtdeDiasErro, 3);
  EXPECT_EQ(p.ImportaXMLAtivo, 1);
  EXPECT_EQ(p.PathRetornoERP, "/srv/int" + kSeparator);
  EXPECT_EQ(p.BD, "oracle");  // kept as written: only "ORACLE" selects Oracle
  EXPECT_EQ(p.OraclePrefixo, 2);
  EXPECT_EQ(p.OraclePort, "");  // present but empty: a text key keeps the empty value
  EXPECT_EQ(p.OracleHost, "localhost");
  EXPECT_EQ(p.NDDDownloadXMLAtivo, 1);
  EXPECT_EQ(p.NDDUrl, "http://ndd");
  EXPECT_EQ(p.NDDDataLimit, 20);
  EXPECT_EQ(p.DfeUrl, "http://dfe");
  EXPECT_EQ(p.DfeListaCNPJ, "111,222");
  EXPECT_EQ(p.FirebirdPorta, 3051);
  EXPECT_EQ(p.FirebirdEmbarcado, 1);
  EXPECT_EQ(p.FirebirdUsuario, "SYSDBA");
  EXPECT_EQ(p.NDDTimeout, 300);
  EXPECT_EQ(dm.FDirList, std::vector<std::string>{"/srv/int" + kSeparator});
  const auto log = dir.logMessages();
  EXPECT_EQ(log.front(), "Existe o arquivo " + dir.path() + "Parametros.ini");
  EXPECT_EQ(log.back(), "Parametros:/srv/int" + kSeparator);
}

TEST(Parameters, OnlyCNPJsRereadsTheListButKeepsTheRest) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Parametros.ini", "[Params]\nIntervalo=5\n[TIRdfe]\nListaCNPJ=111\n");
  TDM_INTEGRADOR dm;
  dm.readParameters(false);
  writeFile(dir.path() + "Parametros.ini", "[Params]\nIntervalo=7\n[TIRdfe]\nListaCNPJ=222,333\n");
  dm.readParameters(true);
  EXPECT_EQ(dm.FParametroSistema.Intervalo, 5);
  EXPECT_EQ(dm.FParametroSistema.DfeListaCNPJ, "222,333");
  EXPECT_EQ(tail(dir.logMessages(), 4),
            (std::vector<std::string>{"Vai Carregar as unidades...", "Nao foi setadas as raizes de cnpj..",
                                      "Vai executar com a lista de cnpjs parametrizadas: 222,333",
                                      "Parametros:" + dm.FParametroSistema.PathRetornoERP}));
}

TEST(ListFiles, FoldersAndAgentsAreLoadedAndLogged) {
  testsupport::ServiceDir dir;
  // UTF-8 with a byte-order mark, LF and CR LF mixed, a backslash folder kept as written.
  writeFile(dir.path() + "Folders.txt", "\xEF\xBB\xBF/srv/a/\r\n/srv/b\xC3\xA7\\\n");
  writeFile(dir.path() + "Agents.txt", "agente 1\r\n");
  writeFile(dir.path() + "Parametros.ini", "[Params]\nPathRetornoERP=/srv/p\n");
  TDM_INTEGRADOR dm;
  EXPECT_EQ(dm.FDirList, (std::vector<std::string>{"/srv/a/", "/srv/bç\\"}));
  EXPECT_EQ(dm.FAgentList, std::vector<std::string>{"agente 1"});
  const auto log = dir.logMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"Existe o arquivo Folders.txt", "Linhas: ", "/srv/a/", "/srv/bç\\",
                                           "Existe o arquivo Agents.txt", "Linhas: ", "agente 1"}));
  dm.readParameters(false);
  EXPECT_EQ(dm.FDirList.size(), 2u) << "PathRetornoERP is not added when Folders.txt lists folders";
}

TEST(ListFiles, MissingFilesLeaveEmptyListsSilently) {
  testsupport::ServiceDir dir;
  TDM_INTEGRADOR dm;
  EXPECT_TRUE(dm.FDirList.empty());
  EXPECT_TRUE(dm.FAgentList.empty());
  EXPECT_TRUE(dir.logMessages().empty());
}

// A blank line of Folders.txt names no folder (it would import the working directory), and a
// folder without its trailing separator gets the system's ("/"; Windows: "\\"), as PathRetornoERP
// does; the log still shows every line.
TEST(ListFiles, BlankFolderLinesAreSkippedAndFoldersEndInASlash) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Folders.txt", "/srv/a\r\n\r\n  \r\n/srv/b/\r\n");
  TDM_INTEGRADOR dm;
  EXPECT_EQ(dm.FDirList, (std::vector<std::string>{"/srv/a" + kSeparator, "/srv/b/"}));
  EXPECT_EQ(dir.logMessages(),
            (std::vector<std::string>{"Existe o arquivo Folders.txt", "Linhas: ", "/srv/a", "", "  ", "/srv/b/"}));

  writeFile(dir.path() + "Folders.txt", "\r\n");
  TDM_INTEGRADOR onlyBlank;
  onlyBlank.readParameters(false);
  EXPECT_EQ(onlyBlank.FDirList, std::vector<std::string>{kDefaultPathRetornoERP}) << "no folder listed: PathRetornoERP";
}

TEST(Parameters, QuotedValuesLoseTheirQuotes) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Parametros.ini",
            "[Params]\nPathRetornoERP=\"/srv/com espa\xE7o\"\nBD='ORACLE'\n[TIRdfe]\nListaCNPJ=1\n");
  TDM_INTEGRADOR dm;
  dm.readParameters(false);
  EXPECT_EQ(dm.FParametroSistema.PathRetornoERP, "/srv/com espaço" + kSeparator);
  EXPECT_TRUE(dm.isOracle());
}

// TimeoutComando of each back office reaches every login the service and the check build; a
// value below 1, or one that does not read, takes the default of 120 s.
TEST(Parameters, CommandTimeOutsReachTheLogins) {
  const struct {
    const char* written;  // nullptr: the key is absent
    int expected;
  } cases[] = {{nullptr, 120}, {"7", 7}, {"0", 120}, {"-5", 120}, {"abc", 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written ? c.written : "(absent)");
    testsupport::ServiceDir dir;
    const std::string line = c.written ? std::string("TimeoutComando=") + c.written + "\n" : "";
    writeFile(dir.path() + "Parametros.ini", "[Firebird]\n" + line + "[Oracle]\n" + line);
    TDM_INTEGRADOR dm;
    dm.readParameters(false);
    const auto& p = dm.FParametroSistema;
    EXPECT_EQ(firebirdLogin(p).commandTimeoutSeconds, c.expected);
    EXPECT_EQ(plainOracleLogon(p).commandTimeoutSeconds, c.expected);
    EXPECT_EQ(appUserOracleLogon(p).commandTimeoutSeconds, c.expected);
  }
}
