// The integrator's DF-e step and its CNPJ list: thin fronts over src/dfe with the TIRdfe
// section's values.
#include <string>

#include "common/ini_file.h"
#include "dfe/dfe_download.h"
#include "dfe/dfe_files.h"
#include "dfe/unit_cnpjs.h"
#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

void TDM_INTEGRADOR::buildCNPJList(const IniFile& ini) {
  RParametroSistema& p = FParametroSistema;
  writeLog("Vai Carregar as unidades...");
  p.DfeRaizCNPJ = ini.readString("TIRdfe", "ListaRaizCNPJ", "");
  if (!p.DfeRaizCNPJ.empty()) {
    writeLog("Vai Carregar as unidades da base que pertencem as raizes indicadas: " + p.DfeRaizCNPJ);
    p.DfeListaCNPJ = loadUnitCNPJs();
    writeLog("Lista de Cnpjs disponíveis na base: " + p.DfeListaCNPJ);
    return;
  }
  writeLog("Nao foi setadas as raizes de cnpj..");
  p.DfeListaCNPJ = ini.readString("TIRdfe", "ListaCNPJ", "");
  if (!p.DfeListaCNPJ.empty()) {
    writeLog("Vai executar com a lista de cnpjs parametrizadas: " + p.DfeListaCNPJ);
    return;
  }
  writeLog("Nao foi parametrizada a lista de cnpjs. Será carregado os cnpjs disponiveis na base.");
  p.DfeListaCNPJ = loadUnitCNPJs();
  writeLog("Lista de Cnpjs disponíveis na base: " + p.DfeListaCNPJ);
}

// The units' CNPJs, comma-separated. A database that cannot be reached gives an empty text (the
// connection logged why). The query always runs on the Oracle session, whatever BD says
// (tund_unidade, instr and substr are Oracle's); when it fails (no Oracle session configured, a
// refused query, a lost link) the error is logged and the list is empty, so neither the start nor
// a cycle stops on it: a Firebird back office without the DF-e step has no units query to run.
std::string TDM_INTEGRADOR::loadUnitCNPJs() {
  if (!connectDatabase()) return {};
  try {
    return queryUnitCNPJs(oracleSession(), FParametroSistema.DfeRaizCNPJ);
  } catch (const std::exception& e) {
    writeLog(std::string("Erro ao carregar as unidades: ") + e.what(), LogLevel::Error);
    return {};
  }
}

DfeSettings TDM_INTEGRADOR::dfeSettings() const {
  const RParametroSistema& p = FParametroSistema;
  return {p.DfeUrl, makeHttpSettings(p.DfeCertificadoCA, p.DfeTimeoutConexao, p.DfeTimeout)};
}

void TDM_INTEGRADOR::executeDownloadXMLTIRdfe() {
  if (!FContinue || FParametroSistema.DfeDownloadXMLAtivo != 1) return;
  DfeSummary& summary = FResumoDfe.emplace();
  readParameters(true);
  downloadDfe(dfeSettings(), splitCNPJList(FParametroSistema.DfeListaCNPJ), FParametroSistema.PathRetornoERP,
              FEnv.appPath(), FEnv, summary);
}

RetornoDfe TDM_INTEGRADOR::getPendentsDfe(const std::vector<std::string>& cnpjs) {
  return integrador::getPendentsDfe(dfeSettings(), cnpjs, FEnv);
}

int TDM_INTEGRADOR::saveDfeFiles(const std::vector<std::string>& xml_recebido, const std::vector<std::string>& operacao,
                                 const std::vector<std::string>& index, const std::vector<std::string>& unidade,
                                 const std::vector<std::string>& caixa, const std::vector<std::string>& serial,
                                 const std::vector<std::string>& falha, std::vector<std::string>& confirmations) {
  return integrador::saveDfeFiles(FParametroSistema.PathRetornoERP, FEnv.appPath(), xml_recebido, operacao, index,
                                  unidade, caixa, serial, falha, confirmations, FEnv);
}

bool TDM_INTEGRADOR::updatePendentsDfe(const std::vector<std::string>& confirmations) {
  return integrador::updatePendentsDfe(dfeSettings(), confirmations, FEnv);
}

}  // namespace integrador
