#include "erpimport/document_reader.h"

#include "database/sql_statement.h"

namespace integrador {

std::unique_ptr<Query> DocumentReader::storedRows(const char* toffTemplate, const char* tfisTemplate,
                                                  const std::string& key) {
  SqlStatement lookup(store_.adjustTablePrefix(namesTablesToff() ? toffTemplate : tfisTemplate),
                      store_.backOffice().oracle);
  lookup.text(key);
  return store_.backOffice().session.openQuery(lookup.parameterText(), lookup.parameters());
}

std::string DocumentReader::storedColumn(const char* name) const {
  return store_.adjustTablePrefix((namesTablesToff() ? "TOFF_" : "TFIS_") + std::string(name));
}

}  // namespace integrador
