#include "erpimport/document_reader.h"

#include "database/sql_dialect.h"
#include "database/sql_statement.h"

namespace integrador {

const SaleLookup kSatSaleLookup{
    "select * from Toff_evento_sat where Toff_CHAVE_ACESSO = %s and Toff_OPERACAO_PK = 'A'",
    "select * from TFIS_evento_sat where TFIS_CHAVE_ACESSO = %s and TFIS_OPERACAO_PK = 'A'"};
const SaleLookup kNFCeSaleLookup{"select * from TOFF_EVENTO_NFCE where TOFF_CHAVE_ACESSO = %s",
                                 "select * from TFIS_EVENTO_NFCE where TFIS_CHAVE_ACESSO = %s"};

std::string saleLookupTemplate(const SaleLookup& lookup, bool oracle, int32_t oraclePrefixo) {
  const bool toff = oracle && oraclePrefixo == 0;
  return adjustTablePrefix(toff ? lookup.toffTemplate : lookup.tfisTemplate, oraclePrefixo);
}

std::string saleLookupTable(const SaleLookup& lookup, bool oracle, int32_t oraclePrefixo) {
  return tableOfSelect(saleLookupTemplate(lookup, oracle, oraclePrefixo));
}

std::unique_ptr<Query> DocumentReader::storedRows(const SaleLookup& lookup, const std::string& key) {
  const BackOffice& office = store_.backOffice();
  SqlStatement statement(saleLookupTemplate(lookup, office.oracle, office.oraclePrefixo), office.oracle);
  statement.text(key);
  return office.session.openQuery(statement.parameterText(), statement.parameters());
}

std::string DocumentReader::storedColumn(const char* name) const {
  return store_.adjustTablePrefix((namesTablesToff() ? "TOFF_" : "TFIS_") + std::string(name));
}

}  // namespace integrador
