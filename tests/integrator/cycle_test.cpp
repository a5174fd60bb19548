/*
 * Tests the cycle of TDM_INTEGRADOR: start reads Parametros.ini, runs a first cycle of the steps
 * in the order eforms, dfe, import, and arms TimerSystem; TimerSystemTimer runs each later cycle;
 * stop clears FContinue and disables the timer. ScriptedIntegrator overrides the three steps so
 * that they record their calls and can throw on demand. With it the tests check that a throwing
 * step is logged and the steps after it still run, and that each step's summary line follows its
 * own entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "integrator/TDM_INTEGRADOR.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::writeFile;

namespace {

// An integrator whose steps record their calls and may fail.
class ScriptedIntegrator : public TDM_INTEGRADOR {
 public:
  // Step names in the order they were called, accumulated across every cycle of one object.
  std::vector<std::string> calls;
  bool failDownload = false;
  bool failImport = false;

  void executeDownloadXML() override {
    calls.push_back("eforms");
    if (failDownload) throw std::runtime_error("concentrador fora do ar");
  }
  void executeDownloadXMLTIRdfe() override { calls.push_back("dfe"); }
  void doImportERP() override {
    calls.push_back("import");
    // Set before the throw, so the error entry can name the file that was being imported.
    FCurrentFileName = "/srv/in/1_env.xml";
    // Only when importRuns is set does FResumoImportacao get a summary, and only then does the
    // cycle log an import summary line.
    if (importRuns) {
      ImportSummary& summary = FResumoImportacao.emplace();
      summary.connected = true;
      summary.folders.push_back(ImportSummary::Folder{"/srv/in/", 2, 2, 1, 0, 0});
    }
    if (failImport) throw std::runtime_error("arquivo ruim");
  }
  bool importRuns = false;
};

}  // namespace

TEST(Cycle, StartReadsParametersRunsFirstCycleAndArmsTimer) {
  struct Case {
    const char* intervalo;
    uint32_t expectedMs;
  } cases[] = {{"", 1800000u}, {"0", 0u}, {"0x0A", 600000u}};
  for (const auto& c : cases) {
    testsupport::ServiceDir dir;
    writeFile(dir.path() + "Parametros.ini", std::string("[Params]\nIntervalo=") + c.intervalo +
                                                 "\n[TIRdfe]\nListaCNPJ=1\n");
    ScriptedIntegrator dm;
    dm.start();
    EXPECT_TRUE(dm.FContinue);
    EXPECT_EQ(dm.TimerSystem.interval(), c.expectedMs) << c.intervalo;
    EXPECT_TRUE(dm.TimerSystem.enabled());
    EXPECT_EQ(dm.calls, (std::vector<std::string>{"eforms", "dfe", "import"}));
    if (c.expectedMs == 0) {
      // The timer is enabled but an interval of 0 is never due, not even a year ahead.
      EXPECT_FALSE(dm.TimerSystem.due(TTimer::Clock::now() + std::chrono::hours(24 * 365)))
          << "an interval of 0 never fires";
    }
  }
}

TEST(Cycle, FailingStepsAreLoggedAndTheOthersStillRun) {
  testsupport::ServiceDir dir;
  ScriptedIntegrator dm;
  dm.failDownload = true;
  dm.failImport = true;
  dm.start();
  EXPECT_EQ(dm.calls, (std::vector<std::string>{"eforms", "dfe", "import"}));
  EXPECT_TRUE(dm.TimerSystem.enabled());
  const auto log = dir.logMessages();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Error in executeDownloadXML: concentrador fora do ar\r\nCurrent agent key: "),
            log.end());
  // The import error is the last entry: importRuns is false here, so no summary line follows it.
  EXPECT_EQ(log.back(), "Error in doImportERP: arquivo ruim\r\nCurrent file name: /srv/in/1_env.xml");
}

TEST(Cycle, StopDisablesTheTimerAndTheStepsDoNothing) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Parametros.ini", "[Params]\nIntervalo=1\n[TIRdfe]\nListaCNPJ=1\n");
  TDM_INTEGRADOR dm;
  dm.start();
  EXPECT_TRUE(dm.TimerSystem.enabled());
  dm.stop();
  EXPECT_FALSE(dm.FContinue);
  // After stop the timer is not due even an hour later.
  EXPECT_FALSE(dm.TimerSystem.due(TTimer::Clock::now() + std::chrono::hours(1)));
  // A cycle that finds FContinue false leaves the timer off.
  dm.TimerSystemTimer();
  EXPECT_FALSE(dm.TimerSystem.enabled());
}

// The interval counts from the moment of enabling: 59 s after a time taken before enabling is not
// yet due, while 60 s after a time taken after enabling is.
TEST(Cycle, TimerRearmsForAFullIntervalFromTheEndOfTheCycle) {
  TTimer timer;
  timer.setInterval(60000);
  const auto before = TTimer::Clock::now();
  timer.setEnabled(true);
  EXPECT_FALSE(timer.due(before + std::chrono::seconds(59)));
  EXPECT_TRUE(timer.due(TTimer::Clock::now() + std::chrono::seconds(60)));
  timer.setEnabled(false);
  EXPECT_FALSE(timer.due(TTimer::Clock::now() + std::chrono::hours(1)));
}

// The line the cycle logs for an import summary of Folder{"/srv/in/", 2, 2, 1, 0, 0}, whose
// numbers appear in the order imported, archived, waiting, ERRO, OLD.
const std::string kSummary =
    "Resumo importação: /srv/in/: 2 importado(s), 2 arquivado(s), 1 aguardando, 0 movido(s) para ERRO, 0 movido(s) "
    "para OLD.";

// Each step that ran ends with its summary line, after its own lines and after its error; a step
// that is off writes none. The cycle remembers whether it logged an error entry.
TEST(Cycle, SummaryLinesFollowTheStepsThatRan) {
  testsupport::ServiceDir dir;
  writeFile(dir.path() + "Parametros.ini", "[Params]\nImportaXMLAtivo=0\n[TIRdfe]\nListaCNPJ=1\n");
  ScriptedIntegrator dm;
  dm.importRuns = true;
  dm.start();
  EXPECT_FALSE(dm.FLastCycleLoggedError);
  auto log = dir.logMessages();
  EXPECT_EQ(log.back(), kSummary);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& m) { return m.rfind("Resumo ", 0) == 0; }), 1)
      << "the steps that did not run write no summary";

  dm.failImport = true;
  dm.TimerSystemTimer();
  EXPECT_TRUE(dm.FLastCycleLoggedError);
  log = dir.logMessages();
  ASSERT_GE(log.size(), 2u);
  // The error entry comes just before the summary, so a step that throws still ends with its
  // summary.
  EXPECT_EQ(log[log.size() - 2], "Error in doImportERP: arquivo ruim\r\nCurrent file name: /srv/in/1_env.xml");
  EXPECT_EQ(log.back(), kSummary);

  dm.failImport = false;
  dm.TimerSystemTimer();
  // The flag is cleared at the start of each cycle, so the error of the cycle before does not
  // carry over.
  EXPECT_FALSE(dm.FLastCycleLoggedError) << "each cycle judges its own entries";
}
