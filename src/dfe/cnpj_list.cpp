#include <string>

#include "common/ini_file.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/daily_log.h"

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

// The units query needs the back-office database; until it is wired the list stays empty.
std::string TDM_INTEGRADOR::loadUnitCNPJs() { return {}; }

}  // namespace integrador
