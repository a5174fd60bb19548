// The metrics file: counters that add up the cycles, gauges of the last one, a step's last
// success only when it logged no error (0 while a step that runs never succeeded), label values
// that cannot break the format, and the file written whole after each cycle, a bad path costing
// one log line and never the cycle.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>

#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/cycle_metrics.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Every line is a comment or `name{labels} value`, labels as `name="escaped value"`.
void expectExpositionFormat(const std::string& text) {
  static const std::regex sample(
      R"re([a-z_]+\{([a-z_]+="([^"\\\n]|\\[\\"n])*")(,[a-z_]+="([^"\\\n]|\\[\\"n])*")*\} -?[0-9]+(\.[0-9]+)?)re");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    EXPECT_TRUE(std::regex_match(line, sample)) << line;
  }
}

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(CycleMetrics, CountersAddUpCyclesAndGaugesHoldTheLast) {
  CycleMetrics metrics;
  ImportSummary import;
  import.connected = true;
  import.folders.push_back({"/srv/in/", 3, 3, 2, 1, 0});
  import.folders.push_back({"/srv/\"loja\"\\2\n/", 1, 1, 0, 0, 0});
  EformsSummary eforms{5, 5, 1, 5};
  CycleReport report;
  report.import.errors = 1;  // the import logged an error: no success
  metrics.record(1765620000, 2.5, report, eforms, std::nullopt, import);
  import.folders[0] = {"/srv/in/", 4, 4, 0, 0, 1};
  import.folders.pop_back();
  report.import.errors = 0;
  metrics.record(1765621800.8, 1.25, report, std::nullopt, std::nullopt, import);

  const std::string text = metrics.text("1.0.0", "_loja1");
  expectExpositionFormat(text);
  for (const char* line : {
           "srvintegrador_info{srvid=\"_loja1\",version=\"1.0.0\"} 1",
           "srvintegrador_cycles_total{srvid=\"_loja1\"} 2",
           "srvintegrador_last_cycle_start_timestamp_seconds{srvid=\"_loja1\"} 1765621800.800",
           "srvintegrador_last_cycle_end_timestamp_seconds{srvid=\"_loja1\"} 1765621802.050",  // not the whole seconds added
           "srvintegrador_last_cycle_duration_seconds{srvid=\"_loja1\"} 1.250",
           "srvintegrador_import_files_total{srvid=\"_loja1\",folder=\"/srv/in/\",outcome=\"imported\"} 7",
           "srvintegrador_import_files_total{srvid=\"_loja1\",folder=\"/srv/in/\",outcome=\"erro\"} 1",
           "srvintegrador_import_files_total{srvid=\"_loja1\",folder=\"/srv/in/\",outcome=\"old\"} 1",
           "srvintegrador_import_files_total{srvid=\"_loja1\",folder=\"/srv/\\\"loja\\\"\\\\2\\n/\",outcome=\"imported\"} 1",
           "srvintegrador_import_waiting_files{srvid=\"_loja1\",folder=\"/srv/in/\"} 0",
           "srvintegrador_eforms_documents_total{srvid=\"_loja1\",outcome=\"refused\"} 1",
           "srvintegrador_step_errors_total{srvid=\"_loja1\",step=\"import\"} 1",
           "srvintegrador_step_last_success_timestamp_seconds{srvid=\"_loja1\",step=\"import\"} 1765621802.050",
           "srvintegrador_step_last_success_timestamp_seconds{srvid=\"_loja1\",step=\"eforms\"} 1765620002.500",
       })
    EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
  EXPECT_EQ(text.find("step=\"dfe\"} 1"), std::string::npos) << "a step that is off never succeeds";
}

// An alert tests `time() - last success`: a step that runs and has never succeeded reads 0 (as
// old as can be) rather than having no series; a step that is off has none; a success replaces
// the 0 and a later failure keeps the success.
TEST(CycleMetrics, AStepThatNeverSucceededReadsZero) {
  struct Cycle {
    bool eformsOn, dfeOn, importOn;
    int eformsErrors, dfeErrors, importErrors;
  };
  struct Case {
    const char* name;
    std::vector<Cycle> cycles;  // one second each, the first starting at 1000
    const char* eforms;         // the step's last-success value; nullptr: no series
    const char* dfe;
    const char* import;
  } cases[] = {
      {"every step on, every one failing", {{true, true, true, 1, 1, 1}}, "0.000", "0.000", "0.000"},
      {"only the import on, failing", {{false, false, true, 0, 0, 1}}, nullptr, nullptr, "0.000"},
      {"the import succeeds in the second cycle",
       {{false, false, true, 0, 0, 1}, {false, false, true, 0, 0, 0}},
       nullptr, nullptr, "1002.000"},
      {"a success is kept through later failures",
       {{true, true, true, 0, 2, 0}, {true, true, true, 1, 1, 1}},
       "1001.000", "0.000", "1001.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CycleMetrics metrics;
    double start = 1000;
    for (const Cycle& cycle : c.cycles) {
      CycleReport report;
      report.eforms.errors = cycle.eformsErrors;
      report.dfe.errors = cycle.dfeErrors;
      report.import.errors = cycle.importErrors;
      std::optional<EformsSummary> eforms;
      if (cycle.eformsOn) eforms.emplace();
      std::optional<DfeSummary> dfe;
      if (cycle.dfeOn) dfe.emplace();
      std::optional<ImportSummary> import;
      if (cycle.importOn) import.emplace();
      metrics.record(start, 1, report, eforms, dfe, import);
      start += 1;
    }
    const std::string text = metrics.text("1.0.0", "_x");
    expectExpositionFormat(text);
    for (auto [step, value] : {std::pair{"eforms", c.eforms}, {"dfe", c.dfe}, {"import", c.import}}) {
      const std::string series =
          std::string("srvintegrador_step_last_success_timestamp_seconds{srvid=\"_x\",step=\"") + step + "\"} ";
      if (value == nullptr) EXPECT_EQ(text.find(series), std::string::npos) << step << "\n" << text;
      else EXPECT_TRUE(hasLine(text, series + value)) << step << "\n" << text;
    }
  }
}

TEST(CycleMetrics, FileWrittenAfterEachCycleAndABadPathIsOneLogLine) {
  struct Case {
    const char* name;
    std::string path;  // relative to the service folder when it does not start with "/"
    bool written;
    const char* logged;
  };
  testsupport::ServiceDir dir;
  const Case cases[] = {
      {"a file in a folder that exists", dir.path() + "metricas.prom", true, nullptr},
      {"a relative path", "metricas.prom", false, "ArquivoMetricas não é um caminho absoluto: metricas.prom"},
      {"a folder that does not exist", dir.path() + "falta/metricas.prom", false,
       "Falha ao gravar o arquivo de métricas: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.path() + "Parametros.ini", "[Params]\nSrvID=_x\nImportaXMLAtivo=0\nArquivoMetricas=" + c.path +
                                                 "\n[TIRdfe]\nListaCNPJ=1\n");
    const size_t before = dir.logMessages().size();
    TDM_INTEGRADOR dm;
    dm.start();
    dm.TimerSystemTimer();
    dm.stop();
    EXPECT_TRUE(dm.FLastCycleStatus.starts_with("Último ciclo: ")) << "the cycle went on";
    const auto log = dir.logMessages();
    int matches = 0;
    for (size_t i = before; i < log.size(); ++i)
      if (c.logged != nullptr && log[i].starts_with(c.logged)) ++matches;
    EXPECT_EQ(matches, c.logged == nullptr ? 0 : 2) << "one line per cycle";
    if (c.written) {
      const std::string text = readFile(c.path);
      EXPECT_TRUE(hasLine(text, "srvintegrador_cycles_total{srvid=\"_x\"} 2")) << text;
      expectExpositionFormat(text);
      EXPECT_FALSE(testsupport::exists(dir.path() + ".metricas.prom.part"));
    }
  }
}
