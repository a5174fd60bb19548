#include <string>

#include "common/ini_file.h"
#include "database/session.h"
#include "database/sql_dialect.h"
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

// The units' CNPJs, comma-separated. A database that cannot be reached gives an empty text (the
// connection logged why). The query always runs on the Oracle session, whatever BD says
// (tund_unidade, instr and substr are Oracle's); when it fails (no Oracle session configured, a
// refused query, a lost link) the error is logged and the list is empty, so neither the start nor
// a cycle stops on it: a Firebird back office without the DF-e step has no units query to run.
std::string TDM_INTEGRADOR::loadUnitCNPJs() {
  std::string result;
  if (!connectDatabase()) return result;
  std::string sql = "select distinct t.tund_cnpj from tund_unidade t";
  if (!FParametroSistema.DfeRaizCNPJ.empty()) {
    sql += "\r\n where instr(" + quotedStr(FParametroSistema.DfeRaizCNPJ) + ",substr(t.tund_cnpj,1,8)) > 0 ";
  }
  sql += "\r\n order by t.tund_cnpj";
  try {
    const auto query = oracleSession().openQuery(sql);
    for (; !query->eof(); query->next()) result += query->asString("TUND_CNPJ") + ",";
  } catch (const std::exception& e) {
    writeLog(std::string("Erro ao carregar as unidades: ") + e.what(), LogLevel::Error);
    return {};
  }
  if (result.size() > 3) result.pop_back();
  return result;
}

}  // namespace integrador
