// The CNPJs of the back office's units, for the DF-e requests.
#pragma once

#include <string>

#include "database/session.h"

namespace integrador {

// The units' CNPJs (tund_unidade; the query is Oracle's: instr, substr), comma-separated; with
// `raizCNPJ`, only those whose first 8 digits are among these roots. Throws the session's
// DatabaseError.
std::string queryUnitCNPJs(Session& oracle, const std::string& raizCNPJ);

}  // namespace integrador
