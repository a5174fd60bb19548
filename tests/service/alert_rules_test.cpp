// The alert rules an operator is given (examples/monitoring/srvintegrador-rules.yml, the file
// docs/operations.md points to) against the metrics file the service itself writes: with the back
// office down since the start and a document waiting, both fire; with it up and the document
// imported, neither does. promtool (Debian's prometheus package) evaluates the rules on series
// made from the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "run_binary.h"
#include "support/firebird_test_db.h"
#include "support/test_support.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

constexpr int kMinutes = 180;  // the rules look back 2 h at most, plus `for: 15m`

// promtool's input series for a metrics file, as if a cycle ran every minute for kMinutes doing
// what the file's cycle did: a counter grows by its value each minute, a gauge keeps its value, a
// timestamp other than 0 is the minute's own time (what it tells happened just now).
std::string inputSeries(const std::string& metrics) {
  std::map<std::string, std::string> kinds;  // metric -> "counter" or "gauge"
  std::string out;
  std::istringstream lines(metrics);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("# TYPE ")) {
      std::istringstream words(line.substr(7));
      std::string name, kind;
      words >> name >> kind;
      kinds[name] = kind;
    }
    if (line.empty() || line.starts_with("#")) continue;
    const size_t space = line.rfind(' ');
    const std::string series = line.substr(0, space), value = line.substr(space + 1);
    const std::string name = series.substr(0, series.find('{'));
    const std::string n = "x" + std::to_string(kMinutes);
    std::string values = value + "+0" + n;
    if (kinds[name] == "counter") values = value + "+" + value + n;
    else if (name.ends_with("_timestamp_seconds") && std::stod(value) != 0) values = "0+60" + n;
    std::string quoted;  // YAML single quotes
    for (char c : series) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    out += "      - series: '" + quoted + "'\n        values: '" + values + "'\n";
  }
  return out;
}

struct Promtool {
  int code;
  std::string output;
};

Promtool runPromtool(const std::string& testFile) {
  Promtool r{-1, ""};
  FILE* p = ::popen(("promtool test rules " + testsupport::shellQuote(testFile) + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class AlertRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
      if (testsupport::serversRequired()) FAIL() << "promtool is required (Debian's prometheus, scripts/setup.sh)";
      GTEST_SKIP() << "no promtool (Debian's prometheus package, scripts/setup.sh installs it)";
    }
    in_ = dir_.path() + "in/";
    std::filesystem::create_directories(in_);
    writeFile(in_ + "nfce400-autorizada_env.xml",
              readFile(testsupport::sourceDir() + "/examples/integration/nfce400-autorizada_env.xml"));
  }

  // Runs one cycle (`--once`) with `database` (the server's address in [Params] and the
  // [Firebird] section), expecting `exitCode`; then runs the rules on its metrics file, expecting
  // each alert to fire (for the import) or not.
  void cycleThenRules(const std::string& database, int exitCode, bool fire) {
    writeFile(dir_.path() + "Parametros.ini", "[Params]\r\nSrvID=_loja\r\nImportaXMLAtivo=1\r\nPathRetornoERP=" + in_ +
                                                  "\r\nArquivoMetricas=" + dir_.path() + "metricas.prom\r\n" +
                                                  database + "[TIRdfe]\r\nListaCNPJ=1\r\n");
    const RunResult run = runBinary({"--dir", dir_.path(), "--once"});
    ASSERT_EQ(run.code, exitCode) << run.err;
    const std::string metrics = readFile(dir_.path() + "metricas.prom");
    ASSERT_FALSE(metrics.empty());
    const std::string alerts = fire ? "" : "[]";
    auto expected = [&](const char* labels) {
      return fire ? std::string("\n          - exp_labels: {srvid: \"_loja\", ") + labels + "}" : std::string();
    };
    const std::string test =
        "rule_files:\n  - " + testsupport::sourceDir() + "/examples/monitoring/srvintegrador-rules.yml\n" +
        "evaluation_interval: 1m\ntests:\n  - interval: 1m\n    input_series:\n" + inputSeries(metrics) +
        "    alert_rule_test:\n" +
        "      - eval_time: " + std::to_string(kMinutes) + "m\n        alertname: IntegradorParado\n" +
        "        exp_alerts: " + alerts + expected(("folder: \"" + in_ + "\"").c_str()) + "\n" +
        "      - eval_time: " + std::to_string(kMinutes) + "m\n        alertname: IntegradorEtapaFalhando\n" +
        "        exp_alerts: " + alerts + expected("step: import") + "\n";
    writeFile(dir_.path() + "rules_test.yml", test);
    const Promtool r = runPromtool(dir_.path() + "rules_test.yml");
    EXPECT_EQ(r.code, 0) << r.output << "\n" << test << "\n" << metrics;
  }

  testsupport::TempDir dir_;
  std::string in_;
};

TEST_F(AlertRules, BothFireWithTheDatabaseDownSinceTheStart) {
  cycleThenRules("IPServidorTirvel=127.0.0.1\r\n[Firebird]\r\nPorta=" + std::to_string(testsupport::closedPort()) +
                     "\r\n",
                 1, true);
}

TEST_F(AlertRules, NeitherFiresWithTheDatabaseUpAndTheDocumentImported) {
  INTEGRADOR_NEED_FIREBIRD(server);
  testsupport::FirebirdTestDatabase db(server);
  cycleThenRules("IPServidorTirvel=" + server.host + "\r\n[Firebird]\r\nBanco=" + db.path() + "\r\nUsuario=" +
                     server.user + "\r\nSenha=" + server.password + "\r\nPorta=" + std::to_string(server.port) + "\r\n",
                 0, false);
  EXPECT_FALSE(testsupport::exists(in_ + "nfce400-autorizada_env.xml")) << "imported and archived";
}

}  // namespace
