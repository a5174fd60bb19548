/*
 * Runs the integrator's timed cycle. The constructor prepares the Log folder and reads the folder
 * and agent lists. start reads the parameters, sets the interval and runs the first cycle at once.
 * Each timer tick runs the eForms, DF-e and import steps in that order. Each step's errors are
 * counted from the environment's error counter. The cycle then builds the status line, records
 * metrics, writes the metrics file and re-arms the timer only while FContinue holds; stop clears
 * FContinue.
 */
#include "integrator/TDM_INTEGRADOR.h"

#include "integrator/cycle_status.h"

#include <chrono>
#include <ctime>

#include "common/files.h"
#include "common/heap.h"
#include "common/file_flush.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "database/tcp_probe.h"
#include "database/session.h"
#include "common/app_path.h"
#include "common/daily_log.h"
#include "common/exception_text.h"
#include "common/file_writer.h"
#include "common/ini_file.h"

namespace integrador {

TDM_INTEGRADOR::TDM_INTEGRADOR(Env& env) : FEnv(env), clsRemoteConnection(std::make_unique<TcpProbe>()) {
  FCurrentFileName.clear();
  FCurrentAgentKey.clear();
  FLocalError.clear();
  FBloqueado = false;
  FOracleAtivo = false;
  // The folder is created first because loadList writes log lines right after.
  ensureLogFolder();
  FFormatoData = TFormatoData{};
  loadList("Folders.txt", FDirList);
  // FDirList is replaced by its normalized form, so later users see only non-blank folders that
  // end in a separator.
  FDirList = importFolders(FDirList);
  loadList("Agents.txt", FAgentList);
}

// The lines of Folders.txt as folders: a blank line names no folder (it would be the working
// directory), and each folder ends in a separator as PathRetornoERP does, so file names append to it.
std::vector<std::string> TDM_INTEGRADOR::importFolders(const std::vector<std::string>& lines) {
  std::vector<std::string> folders;
  for (const std::string& line : lines) {
    // A line made only of spaces and tabs counts as blank.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    folders.push_back(withTrailingSeparator(line));
  }
  return folders;
}

TDM_INTEGRADOR::~TDM_INTEGRADOR() = default;

void TDM_INTEGRADOR::loadList(const std::string& fileName, std::vector<std::string>& list) {
  const std::string path = FEnv.appPath() + fileName;
  // A missing file leaves the list unchanged and logs nothing.
  if (!fileExists(path)) return;
  writeLog("Existe o arquivo " + fileName);
  // If reading fails, the list keeps its old contents, and those are what get logged below.
  if (auto lines = readTextLines(path)) list = std::move(*lines);
  writeLog("Linhas: ");
  for (const auto& line : list) writeLog(line);
}

std::string TDM_INTEGRADOR::getAppPath() { return integrador::getAppPath(); }

void TDM_INTEGRADOR::ensureLogFolder() {
  const std::string folder = FEnv.appPath() + "Log";
  if (!directoryExists(folder)) createFolderDurably(folder);  // outcome ignored: the log copes
}

void TDM_INTEGRADOR::trimWorkingSet() { trimHeap(); }

void TDM_INTEGRADOR::configureHeap() { platform::configureAllocator(); }

void TDM_INTEGRADOR::start() {
  FContinue = !FInterrupted;
  readParameters(false);
  // Intervalo is in minutes; 5 gives 300000 ms.
  TimerSystem.setInterval(static_cast<uint32_t>(FParametroSistema.Intervalo) * 60000u);
  // The first cycle runs now instead of after one interval.
  TimerSystemTimer();
}

void TDM_INTEGRADOR::stop() {
  // With FContinue false, a cycle that ends leaves the timer off.
  FContinue = false;
  closeConnections();
  TimerSystem.setEnabled(false);
}

void TDM_INTEGRADOR::writeMetricsFile() {
  const std::string& path = FParametroSistema.ArquivoMetricas;
  if (path.empty()) return;
  // A wrong or unwritable path costs one log line a cycle, never the cycle.
  if (!platform::isAbsolutePath(path)) {
    writeLog("ArquivoMetricas não é um caminho absoluto: " + path, LogLevel::Error);
    return;
  }
  // SrvID is read from Parametros.ini on every write; if it is missing, the srvid label is empty.
  const std::string srvId = IniFile(FEnv.appPath() + "Parametros.ini").readString("Params", "SrvID", "");
  try {
    writeFileBytes(path, FMetrics.text(INTEGRADOR_VERSION, srvId), WriteOptions{.durable = true, .atomic = true});
  } catch (const std::exception& e) {
    writeLog(std::string("Falha ao gravar o arquivo de métricas: ") + e.what(), LogLevel::Error);
  }
}

void TDM_INTEGRADOR::TimerSystemTimer() {
  // The timer is off during the cycle so it cannot fire again before the cycle ends.
  TimerSystem.setEnabled(false);
  const uint64_t errorsBefore = FEnv.errorEntries();
  CycleReport report;
  report.start = FEnv.nowLocal();
  // Wall-clock time dates the cycle, while the steady clock below measures its duration, so clock
  // adjustments do not change the duration.
  const double startUnix =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto startSteady = std::chrono::steady_clock::now();
  auto status = [this](const std::string& text) {
    if (FOnStatus) FOnStatus(text);
  };
  // Each step has its own trap: an error is logged with the step's name and the cycle goes on.
  // The step's summary follows its own lines and its error, whichever way it ended.
  auto runStep = [&](const char* name, const char* label, void (TDM_INTEGRADOR::*step)(), bool fileContext,
                     auto& summary, StepReport& stepReport) {
    status(stepStatus(report.start, label, FLastCycleStatus));
    const uint64_t stepErrorsBefore = FEnv.errorEntries();
    // The summary is cleared first. A step that throws before setting one leaves it empty, and
    // record then treats that step as not run.
    summary.reset();
    std::string error;
    bool failed = false;
    try {
      (this->*step)();
    } catch (...) {
      failed = true;
      error = errorText(std::current_exception());
    }
    if (failed) {
      // The import step reports the file it was on; the download steps report the agent key.
      const std::string context = fileContext ? "\r\nCurrent file name: " + FCurrentFileName
                                              : "\r\nCurrent agent key: " + FCurrentAgentKey;
      writeLog(std::string("Error in ") + name + ": " + error + context, LogLevel::Error);
    }
    if (summary) {
      stepReport.summary = summary->line();
      writeLog(stepReport.summary, summary->failed() ? LogLevel::Error : LogLevel::Info);
    }
    // This counts every error entry logged during the step, including the trap's line and a failed
    // summary's line. For example, before 7 and after 9 gives 2.
    stepReport.errors = static_cast<int>(FEnv.errorEntries() - stepErrorsBefore);
  };
  runStep("executeDownloadXML", "download eForms", &TDM_INTEGRADOR::executeDownloadXML, false, FResumoEforms,
          report.eforms);
  trimWorkingSet();
  runStep("executeDownloadXMLTIRdfe", "download DF-e", &TDM_INTEGRADOR::executeDownloadXMLTIRdfe, false, FResumoDfe,
          report.dfe);
  runStep("doImportERP", "importação", &TDM_INTEGRADOR::doImportERP, true, FResumoImportacao, report.import);
  trimWorkingSet();
  FLastCycleLoggedError = FEnv.errorEntries() != errorsBefore;
  report.end = FEnv.nowLocal();
  // The next time is given only while the service continues with a positive interval: end plus
  // interval.
  if (FContinue && TimerSystem.interval() > 0)
    report.next = fromLocalTime(toLocalTime(report.end) + std::chrono::milliseconds(TimerSystem.interval()));
  FLastCycleStatus = cycleStatus(report);
  // Metrics are recorded before the file is written, so the file already includes this cycle.
  FMetrics.record(startUnix, std::chrono::duration<double>(std::chrono::steady_clock::now() - startSteady).count(),
                  report, FResumoEforms, FResumoDfe, FResumoImportacao);
  writeMetricsFile();
  status(FLastCycleStatus);
  // The timer is re-armed only if stop has not cleared FContinue.
  TimerSystem.setEnabled(FContinue);
}

}  // namespace integrador
