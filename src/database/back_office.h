// The back office's database as the import's statements need it: the session that runs them, its
// dialect (Oracle through ODBC, else Firebird: dates, the event tables' default prefix) and
// OraclePrefixo (the event tables' prefix when it names one; see eventTablePrefix). A small value,
// copied freely; the session is borrowed and must outlive every copy.
#pragma once

#include <cstdint>
#include <string_view>

#include "database/event_tables.h"
#include "database/session.h"

namespace integrador {

struct BackOffice {
  Session& session;
  bool oracle;
  int32_t oraclePrefixo;  // 0 "TOFF_", 1 "TFIS_", anything else the dialect's own

  std::string_view eventPrefix() const { return eventTablePrefix(oracle, oraclePrefixo); }
};

}  // namespace integrador
