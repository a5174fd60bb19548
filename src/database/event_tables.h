// The fiscal event tables the import stores into, each described once: its name, the key columns
// the existence check compares, the columns the insert fills, and each column's type. The texts
// the store runs and logs (the check, the insert) and the Firebird block that does both are made
// from that description, for either name prefix ("TFIS_" or "TOFF_", which the table and every
// column carry). Nothing here throws or touches a database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace integrador {

// How a column's value is written in a statement's template: %d for an integer, %s for the rest
// (texts, dates and date-times are quoted literals or their markers).
enum class ColumnType { Integer, Text, Date, DateTime };

struct EventColumn {
  const char* name;  // without the prefix: "UNIDADE_FK_PK"
  ColumnType type;
};

struct EventTable {
  const char* name;  // without the prefix: "EVENTO_SAT"
  std::vector<EventColumn> key;
  std::vector<EventColumn> inserted;
  // The insert's spelling, as each table's has always been written (and is shown in the log):
  // "INSERT INTO T (...) VALUES (...)" or "insert into T( ...)  values(...) ".
  enum class Spelling { Upper, Lower } insertSpelling;
};

extern const EventTable kEventoSAT;
extern const EventTable kEventoNFCe;

// The prefix of the event tables on a back office: "TOFF_" on Oracle and "TFIS_" on Firebird,
// unless OraclePrefixo names one (0: "TOFF_", 1: "TFIS_").
std::string_view eventTablePrefix(bool oracle, int32_t oraclePrefixo);

// "select count(1) EXISTE from <table>  where <key> = %d and ...": the count of rows with the key.
std::string checkTemplate(const EventTable& table, std::string_view prefix);
// The insert of every column of `inserted`, each value a placeholder, in the table's spelling.
std::string insertTemplate(const EventTable& table, std::string_view prefix);

// The most rows one block stores: its answer has a bit for each, and the store sends a power of
// two of them at most (see EventStore::storeEventoNFCeTogether).
inline constexpr size_t kMaxRowsTogether = 16;
static_assert(kMaxRowsTogether < 31, "the block's answer STORED is a 32-bit INTEGER: one bit a row, sign bit unused");
static_assert((kMaxRowsTogether & (kMaxRowsTogether - 1)) == 0, "the store sends a power of two of rows");

// The check and the insert as one Firebird request. Its inputs are the check's values and then
// the insert's, in the templates' order, each declared as the type of the column it meets (TYPE OF
// COLUMN): the server converts every value on input as it converts that value's literal in the two
// statements (a date's text to a date, a text to the column's character set), then compares and
// stores exactly what they would. The block answers EXISTE, the check's count; it inserted the
// row when that is 0. Like any statement, a block that fails undoes all it did.
//
// With `rows` above 1, the block does the same for that many rows, one after the other in one
// request, its inputs those of each row in turn; it answers STORED, whose bit r (from 0) is set
// when it inserted row r. A row sees the rows before it, as a check sees earlier inserts; when
// any row fails, the whole block is undone. Empty for 0 or more than kMaxRowsTogether rows.
std::string insertUnlessPresentBlock(const EventTable& table, std::string_view prefix, size_t rows = 1);

}  // namespace integrador
