#include "integrator/TDM_INTEGRADOR.h"

#include <malloc.h>
#include <sys/stat.h>

#include "common/files.h"
#include "database/session.h"
#include "integrator/app_path.h"
#include "integrator/daily_log.h"

namespace integrador {

TDM_INTEGRADOR::TDM_INTEGRADOR() {
  FCurrentFileName.clear();
  FCurrentAgentKey.clear();
  FLocalError.clear();
  FBloqueado = false;
  FOracleAtivo = false;
  ensureLogFolder();
  FFormatoData = TFormatoData{};
  loadList("Folders.txt", FDirList);
  loadList("Agents.txt", FAgentList);
}

TDM_INTEGRADOR::~TDM_INTEGRADOR() = default;

void TDM_INTEGRADOR::loadList(const std::string& fileName, std::vector<std::string>& list) {
  const std::string path = getAppPath() + fileName;
  if (!fileExists(path)) return;
  writeLog("Existe o arquivo " + fileName);
  if (auto lines = readTextLines(path)) list = std::move(*lines);
  writeLog("Linhas: ");
  for (const auto& line : list) writeLog(line);
}

std::string TDM_INTEGRADOR::getAppPath() { return integrador::getAppPath(); }

void TDM_INTEGRADOR::ensureLogFolder() {
  const std::string folder = getAppPath() + "Log";
  if (!directoryExists(folder)) ::mkdir(folder.c_str(), 0755);  // outcome ignored: the log copes
}

void TDM_INTEGRADOR::trimWorkingSet() {
  try {
    ::malloc_trim(0);
  } catch (...) {
  }
}

void TDM_INTEGRADOR::start() {
  FContinue = true;
  readParameters(false);
  TimerSystem.setInterval(static_cast<uint32_t>(FParametroSistema.Intervalo) * 60000u);
  TimerSystemTimer();
}

void TDM_INTEGRADOR::stop() {
  FContinue = false;
  closeConnections();
  TimerSystem.setEnabled(false);
}

void TDM_INTEGRADOR::TimerSystemTimer() {
  TimerSystem.setEnabled(false);
  // Each step has its own trap: an error is logged with the step's name and the cycle goes on.
  auto runStep = [this](const char* name, void (TDM_INTEGRADOR::*step)(), bool fileContext) {
    std::string error;
    try {
      (this->*step)();
      return;
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
    const std::string context = fileContext ? "\r\nCurrent file name: " + FCurrentFileName
                                            : "\r\nCurrent agent key: " + FCurrentAgentKey;
    writeLog(std::string("Error in ") + name + ": " + error + context);
  };
  runStep("executeDownloadXML", &TDM_INTEGRADOR::executeDownloadXML, false);
  trimWorkingSet();
  runStep("executeDownloadXMLTIRdfe", &TDM_INTEGRADOR::executeDownloadXMLTIRdfe, false);
  runStep("doImportERP", &TDM_INTEGRADOR::doImportERP, true);
  trimWorkingSet();
  TimerSystem.setEnabled(FContinue);
}

}  // namespace integrador
