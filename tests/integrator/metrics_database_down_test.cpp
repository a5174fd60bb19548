// The metrics file of a back office down since the service was installed, with a document
// waiting: it already holds every series the documented alerts read. (POSIX: a closed loopback
// port and a symbolic link.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "integrator/TDM_INTEGRADOR.h"
#include "support/test_env.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

// What both alerts read (the waiting files, no file imported, the import never succeeded), the
// waiting files counted as the import counts them (its pattern only, a link never followed).
TEST(CycleMetrics, SeriesOfTheAlertsPresentWithTheDatabaseDownFromTheFirstCycle) {
  testsupport::ServiceDir dir;
  testsupport::TempDir elsewhere;
  const std::string in = dir.path() + "in/";
  std::filesystem::create_directory(in);
  writeFile(in + "1_env.xml", "<NFe/>");
  writeFile(in + "leia-me.txt", "not a document");
  writeFile(elsewhere.path() + "3_env.xml", "<NFe/>");
  std::filesystem::create_symlink(elsewhere.path() + "3_env.xml", in + "2_env.xml");
  const std::string metricsFile = dir.path() + "metricas.prom";
  writeFile(dir.path() + "Parametros.ini", "[Params]\nSrvID=_x\nPathRetornoERP=" + in +
                                               "\nIPServidorTirvel=127.0.0.1\nArquivoMetricas=" + metricsFile +
                                               "\n[Firebird]\nPorta=" + std::to_string(testsupport::closedPort()) +
                                               "\n[TIRdfe]\nListaCNPJ=1\n");
  testsupport::TestEnv env;
  TDM_INTEGRADOR dm(env);
  dm.start();
  dm.stop();
  ASSERT_TRUE(dm.FLastCycleLoggedError) << "the database was down";
  const std::string text = readFile(metricsFile);
  const std::string folder = "folder=\"" + in + "\"";
  for (const std::string& line : {
           "srvintegrador_import_waiting_files{srvid=\"_x\"," + folder + "} 1",
           "srvintegrador_import_files_total{srvid=\"_x\"," + folder + ",outcome=\"imported\"} 0",
           std::string("srvintegrador_step_last_success_timestamp_seconds{srvid=\"_x\",step=\"import\"} 0.000"),
       })
    EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
  EXPECT_EQ(text.find("srvintegrador_step_last_success_timestamp_seconds{srvid=\"_x\",step=\"eforms\"}"),
            std::string::npos)
      << "a step that is off has no last success\n"
      << text;
}
