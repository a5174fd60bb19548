#include "dfe/unit_cnpjs.h"

#include "database/sql_dialect.h"

namespace integrador {

std::string queryUnitCNPJs(Session& oracle, const std::string& raizCNPJ) {
  std::string sql = "select distinct t.tund_cnpj from tund_unidade t";
  // The roots come from the configuration, once a cycle: quoted, never from a document. (Bound
  // into instr, the PostgreSQL stand-in's ODBC driver leaked at every run.)
  if (!raizCNPJ.empty()) sql += "\r\n where instr(" + quotedStr(raizCNPJ) + ",substr(t.tund_cnpj,1,8)) > 0 ";
  sql += "\r\n order by t.tund_cnpj";
  std::string result;
  const auto query = oracle.openQuery(sql);
  for (; !query->eof(); query->next()) result += query->asString("TUND_CNPJ") + ",";
  if (result.size() > 3) result.pop_back();
  return result;
}

}  // namespace integrador
