// The integrator's import: thin fronts over src/erpimport with the integrator's folders,
// parameters, working lists, session and environment.
#include "common/exception_text.h"
#include "common/file_listing.h"
#include "database/tcp_probe.h"
#include "erpimport/archive.h"
#include "erpimport/document_reader.h"
#include "erpimport/folder_import.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/database_logons.h"

namespace integrador {

void TDM_INTEGRADOR::doImportERP() {
  if (!FContinue || FParametroSistema.ImportaXMLAtivo != 1) return;
  ImportSummary& summary = FResumoImportacao.emplace();
  if (!connectDatabase()) {
    writeLog("Não conectou no DBSRV", LogLevel::Error);
    // Which server, and why: the probe's failure (an open that failed has logged its own lines).
    if (!isOracle() && clsRemoteConnection->lastError())
      writeLog("Firebird server: " + unreachableText(*clsRemoteConnection->lastError(), FParametroSistema.IPServidorTirvel,
                                                     FParametroSistema.FirebirdPorta, kFirebirdProbeTimeoutMs));
    // The files still wait: each folder's count, as a scan would leave it, tells the metrics
    // (and their alerts) so while the back office cannot be reached.
    for (const std::string& folder : FDirList)
      summary.folders.push_back(ImportSummary::Folder{.folder = folder, .waiting = countFiles(folder + kImportPattern)});
    return;
  }
  summary.connected = true;
  for (const std::string& folder : FDirList) {
    if (!FContinue) return;
    summary.folders.push_back(ImportSummary::Folder{folder});
    FCurrentFileName.clear();
    FLocalError.clear();
    FParametroSistema.PathRetornoERP = folder;
    try {
      importFolder();
      FLocalError = stepCode(ImportStep::kSweep);
      sweepOldFiles();
      FLocalError = stepCode(ImportStep::kSweepDone);
    } catch (...) {
      logImportError(FEnv, folder, errorText(std::current_exception()), FCurrentFileName, FLocalError);
    }
    summary.folders.back().waiting = countFiles(folder + kImportPattern);
  }
}

FolderImport TDM_INTEGRADOR::folderImport() {
  const RParametroSistema& p = FParametroSistema;
  ImportSummary& summary = FResumoImportacao ? *FResumoImportacao : FResumoImportacao.emplace();
  return FolderImport(FolderImportSettings{p.PathRetornoERP, p.QtdeDias, p.QtdeDiasErro, FImportBatchLimits},
                      backOffice(), documentLists(),
                      ImportProgress{FLocalError, FCurrentFileName}, FContinue, FEnv, summary.current());
}

void TDM_INTEGRADOR::importFolder() { folderImport().importFolder(); }

void TDM_INTEGRADOR::sweepOldFiles() { folderImport().sweepOldFiles(); }

int TDM_INTEGRADOR::getXMLKind() const { return static_cast<int>(documentKind(FAtts, FTags)); }

DocumentLists TDM_INTEGRADOR::documentLists() { return DocumentLists{FTags, FAtts, FXMLFileName, FCurrentFileName}; }

TagReader TDM_INTEGRADOR::tagReader() const { return TagReader(FTags, FAtts, FXMLFileName); }

DocumentReader TDM_INTEGRADOR::documentReader() { return DocumentReader(tagReader(), eventStore()); }

bool TDM_INTEGRADOR::loadXMLFile(const std::string& fileName) {
  return integrador::loadXMLFile(fileName, documentLists(), FEnv);
}

std::string TDM_INTEGRADOR::getStrFromTag(const std::string& path) const { return tagReader().getStrFromTag(path); }
std::string TDM_INTEGRADOR::getStrFromAtt(const std::string& path) const { return tagReader().getStrFromAtt(path); }
TDM_INTEGRADOR::TArrayString TDM_INTEGRADOR::getArrayFromTag(const std::string& path) const {
  return tagReader().getArrayFromTag(path);
}
int32_t TDM_INTEGRADOR::getIntFromTag(const std::string& path) const { return tagReader().getIntFromTag(path); }
TDateTime TDM_INTEGRADOR::getDateFromTag(const std::string& path) const { return tagReader().getDateFromTag(path); }
TDateTime TDM_INTEGRADOR::getDateTimeFromTag(const std::string& path) const {
  return tagReader().getDateTimeFromTag(path);
}
std::string TDM_INTEGRADOR::getTimeFromTag(const std::string& path) const { return tagReader().getTimeFromTag(path); }

void TDM_INTEGRADOR::readNFCe(RNFCe& nfce) { documentReader().readNFCe(nfce); }
void TDM_INTEGRADOR::readCFe(RCFe& cfe) { documentReader().readCFe(cfe); }
void TDM_INTEGRADOR::readCFeCanc(RCFe& cfe) { documentReader().readCFeCanc(cfe); }
void TDM_INTEGRADOR::readEventoNFCe(RNFCe& nfce) { documentReader().readEventoNFCe(nfce); }
void TDM_INTEGRADOR::readInutNFe(RNFCe& nfce, const std::string& fileName) {
  documentReader().readInutNFe(nfce, fileName);
}
void TDM_INTEGRADOR::readInutNFeIntervalo(ArNFCe& nfces, const std::string& fileName) {
  documentReader().readInutNFeIntervalo(nfces, fileName);
}

TDateTime TDM_INTEGRADOR::getFileDate(const std::string& fullPath) { return fileModificationDate(fullPath); }

bool TDM_INTEGRADOR::moveFileToBackup(const std::string& fileName) {
  return integrador::moveFileToBackup(FParametroSistema.PathRetornoERP, fileName, FEnv);
}

bool TDM_INTEGRADOR::moveToErro(const std::string& fileName) {
  return integrador::moveToErro(FParametroSistema.PathRetornoERP, fileName, FParametroSistema.QtdeDiasErro,
                                FEnv.nowLocal());
}

void TDM_INTEGRADOR::moveToOld(const std::string& fileName) {
  integrador::moveToOld(FParametroSistema.PathRetornoERP, fileName);
}

}  // namespace integrador
