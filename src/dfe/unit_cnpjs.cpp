#include "dfe/unit_cnpjs.h"

#include "database/sql_statement.h"

namespace integrador {

std::string queryUnitCNPJs(Session& oracle, const std::string& raizCNPJ) {
  std::string sql = "select distinct t.tund_cnpj from tund_unidade t";
  if (!raizCNPJ.empty()) sql += "\r\n where instr(%s,substr(t.tund_cnpj,1,8)) > 0 ";
  sql += "\r\n order by t.tund_cnpj";
  // The configured roots are bound, never written into the text.
  SqlStatement units(sql, true);
  if (!raizCNPJ.empty()) units.text(raizCNPJ);
  std::string result;
  const auto query = oracle.openQuery(units.parameterText(), units.parameters());
  for (; !query->eof(); query->next()) result += query->asString("TUND_CNPJ") + ",";
  if (result.size() > 3) result.pop_back();
  return result;
}

}  // namespace integrador
