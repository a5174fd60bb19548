#include "database/event_store.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "database/event_tables.h"
#include "database/sql_dialect.h"
#include "database/sql_statement.h"

namespace integrador {

namespace {

constexpr const char* kPDVEventoFis =
    "select * from TFIS_PDV_EVENTOS where TFIS_CNPJ = %s and TFIS_MOVIMENTO = %s and TFIS_NFE_SERIE = %d and "
    "TFIS_NFE_MODELO = %d ";
constexpr const char* kPDVEventoOff =
    "select * from TOFF_PDV_EVENTOS_WS where TOFF_CNPJ = %s and TOFF_MOVIMENTO = %s and TOFF_NFE_SERIE = %d and "
    "TOFF_NFE_MODELO = %d ";

const std::string kNoBlock;

// The block of a table for `rows` rows, made once per table, prefix and count (a handful: the
// tables, their prefixes, the group sizes) rather than once per document.
const std::string& blockOf(const EventTable& table, std::string_view prefix, size_t rows = 1) {
  thread_local std::map<std::tuple<const EventTable*, std::string, size_t>, std::string> blocks;
  auto key = std::make_tuple(&table, std::string(prefix), rows);
  auto it = blocks.find(key);
  if (it == blocks.end()) it = blocks.emplace(std::move(key), insertUnlessPresentBlock(table, prefix, rows)).first;
  return it->second;
}

}  // namespace

SqlStatement EventStore::check(const EventTable& table) const {
  return SqlStatement(checkTemplate(table, backOffice_.eventPrefix()), oracle_);
}

SqlStatement EventStore::insert(const EventTable& table) const {
  return SqlStatement(insertTemplate(table, backOffice_.eventPrefix()), oracle_);
}

SqlStatement EventStore::existsEventoSATStatement(const RCFe& cfe) const {
  SqlStatement s = check(kEventoSAT);
  s.integer(cfe.Unidade).text(cfe.Serial).integer(cfe.Coo).date(cfe.Data).text(cfe.Operacao);
  return s;
}

SqlStatement EventStore::insertEventoSATStatement(const RCFe& cfe) const {
  SqlStatement s = insert(kEventoSAT);
  s.integer(cfe.Unidade).text(cfe.Serial).integer(cfe.Coo).date(cfe.Data).text(cfe.Hora).text(cfe.Chave);
  s.integer(cfe.Numero).text(cfe.Sat).text("N").text(cfe.Operacao);
  return s;
}

SqlStatement EventStore::existsEventoNFCeStatement(const RNFCe& n) const {
  SqlStatement s = check(kEventoNFCe);
  s.integer(n.Numero).integer(n.Serie).integer(n.Unidade).text(n.Serial).integer(n.Status);
  return s;
}

SqlStatement EventStore::insertEventoNFCeStatement(const RNFCe& n) const {
  SqlStatement s = insert(kEventoNFCe);
  s.text(n.Chave).integer(n.Numero).integer(n.Serie).textOrNull(n.Justificativa).textOrNull(n.Motivo);
  s.text(n.Protocolo).dateTime(n.ProtocoloTime).text(n.Serial).integer(n.Caixa).integer(n.Unidade).date(n.Data);
  s.text(n.Hora).integer(99).text("N").integer(n.Status).integer(n.CodigoUF).integer(n.Mes).integer(n.Ano);
  s.integer(n.Modelo).integer(n.Digito).integer(n.Aleatorio).text(n.Versao).textOrNull(std::to_string(n.Coo));
  return s;
}

bool EventStore::existsEventoSAT(const RCFe& cfe) { return exists(existsEventoSATStatement(cfe)); }

void EventStore::insertEventoSAT(const RCFe& cfe) { write(insertEventoSATStatement(cfe)); }

bool EventStore::existsEventoNFCe(const RNFCe& nfce) { return exists(existsEventoNFCeStatement(nfce)); }

void EventStore::insertEventoNFCe(const RNFCe& nfce) { write(insertEventoNFCeStatement(nfce)); }

bool EventStore::storeEventoSAT(const RCFe& cfe) {
  return storeUnlessPresent(kEventoSAT, existsEventoSATStatement(cfe), insertEventoSATStatement(cfe));
}

bool EventStore::storeEventoNFCe(const RNFCe& nfce) {
  return storeUnlessPresent(kEventoNFCe, existsEventoNFCeStatement(nfce), insertEventoNFCeStatement(nfce));
}

bool EventStore::storeUnlessPresent(const EventTable& table, const SqlStatement& check, const SqlStatement& insert) {
  const std::string& block =
      session_.runsExecuteBlock() && !oracle_ ? blockOf(table, backOffice_.eventPrefix()) : kNoBlock;
  if (!block.empty()) {
    std::vector<SqlParameter> values = check.parameters();
    values.insert(values.end(), insert.parameters().begin(), insert.parameters().end());
    try {
      if (batch_ != nullptr) batch_->beforeWrite();
      const bool stored = session_.prepared(block).executeReturningInteger(values) == 0;
      if (batch_ == nullptr) session_.commit();  // in a batch, its commit stores the row
      return stored;
    } catch (const DatabaseError&) {
      // The block undid itself. A lost connection fails the check as it failed the block; any
      // other refusal (a value, a server without the block) is met again, and logged, by the two
      // statements below.
      if (batch_ == nullptr) {
        try {
          if (session_.inTransaction()) session_.rollback();
        } catch (...) {
        }
      }
      if (!session_.connected()) throw;
    }
  }
  if (exists(check)) return false;
  write(insert);
  return true;
}

size_t EventStore::rowsTogether(size_t waiting) {
  if (!storesTogether() || waiting < 2) return 1;
  size_t rows = 1;
  while (rows * 2 <= std::min(waiting, kMaxRowsTogether)) rows *= 2;
  // Fewer rows while the server refuses the text (a block too long for it).
  for (; rows >= 2; rows /= 2) {
    try {
      session_.prepared(blockOf(kEventoNFCe, backOffice_.eventPrefix(), rows));
      return rows;
    } catch (const DatabaseError&) {
      if (!session_.connected()) throw;
    }
  }
  return 1;
}

std::optional<std::vector<bool>> EventStore::storeEventoNFCeTogether(const std::vector<const RNFCe*>& nfces) {
  if (!storesTogether() || nfces.size() < 2 || nfces.size() > kMaxRowsTogether) return std::nullopt;
  const std::string& block = blockOf(kEventoNFCe, backOffice_.eventPrefix(), nfces.size());
  std::vector<SqlParameter> values;
  for (const RNFCe* nfce : nfces) {
    SqlStatement check = existsEventoNFCeStatement(*nfce);
    SqlStatement insert = insertEventoNFCeStatement(*nfce);
    for (SqlStatement* part : {&check, &insert})
      for (SqlParameter& value : part->takeParameters()) values.push_back(std::move(value));
  }
  int64_t stored = 0;
  try {
    PreparedStatement& prepared = session_.prepared(block);
    batch_->beforeWrite();
    stored = prepared.executeReturningInteger(values);
  } catch (const DatabaseError&) {
    // The block undid itself (or the server refused its text). Each of its rows is then stored
    // alone, so that the one the database refuses fails, and is logged, as itself.
    if (!session_.connected()) throw;
    return std::nullopt;
  }
  std::vector<bool> inserted(nfces.size());
  for (size_t r = 0; r < nfces.size(); ++r) inserted[r] = (static_cast<uint64_t>(stored) >> r) & 1u;
  return inserted;
}

bool EventStore::exists(const SqlStatement& check) {
  return session_.prepared(check.parameterText()).queryInteger(check.parameters()) > 0;
}

void EventStore::write(const SqlStatement& insert) {
  runLogged([&] { session_.prepared(insert.parameterText()).execute(insert.parameters()); },
            [&] { return insert.literalText(); });
}

RPDVEvento EventStore::getPDVEvento(const std::string& cnpj, const TDateTime& movimento, int32_t serie,
                                    int32_t modelo) {
  RPDVEvento result;
  // The lookup's table follows OraclePrefixo alone, and its text is not rewritten.
  const bool off = backOffice_.oraclePrefixo == 0;
  const std::string prefix = off ? "TOFF_" : "TFIS_";
  SqlStatement lookup(off ? kPDVEventoOff : kPDVEventoFis, oracle_);
  lookup.text(cnpj).date(movimento).integer(serie).integer(modelo);
  const auto query = session_.openQuery(lookup.parameterText(), lookup.parameters());
  result.unidade = query->asInteger(prefix + "UNIDADE");
  result.serial = query->asString(prefix + "SERIAL_VIRTUAL");
  result.caixa = query->asInteger(prefix + "CAIXA");
  return result;
}

std::string EventStore::pdvEventsTable(int32_t oraclePrefixo) {
  return tableOfSelect(oraclePrefixo == 0 ? kPDVEventoOff : kPDVEventoFis);
}

std::string EventStore::adjustTablePrefix(const std::string& sql) const {
  return integrador::adjustTablePrefix(sql, backOffice_.oraclePrefixo);
}

void EventStore::executeSQL(const std::string& statement) {
  runLogged([&] { session_.execute(statement); }, [&] { return statement; });
}

template <class Run, class Text>
void EventStore::runLogged(Run&& run, Text&& text) {
  if (batch_ != nullptr) {
    try {
      batch_->beforeWrite();
      run();
    } catch (...) {
      env_.log("SQL ERRO>" + text(), LogLevel::Error);
      throw;
    }
    return;
  }
  try {
    run();
    session_.commit();
  } catch (...) {
    // The statement's own session is rolled back, so a failed insert leaves no transaction
    // (and no locks) open on whichever database ran it.
    try {
      if (session_.inTransaction()) session_.rollback();
    } catch (...) {
    }
    env_.log("SQL ERRO>" + text(), LogLevel::Error);
    throw;
  }
}

}  // namespace integrador
