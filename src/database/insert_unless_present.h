// The existence check and the insert of a row as one Firebird request.
//
// The import checks whether a document's row is stored and inserts it when it is not: two
// requests to the server per document. On Firebird both fit in one EXECUTE BLOCK whose inputs are
// the check's values and then the insert's, each declared as the type of the column it meets
// (TYPE OF COLUMN): the server converts every value on input as it converts that value's literal
// in the two statements (a date's text to a date, a text to the column's character set), then
// compares and stores exactly what they would. The block answers EXISTE, the check's count; it
// inserted the row when that is 0. Like any statement, a block that fails undoes all it did.
//
// The templates are the event store's: a check "select count(1) EXISTE from T where C = %d and
// ..." and an insert "insert into T (C, ...) values (%s, ...)" whose values are placeholders
// only. Any other shape gives an empty text, and the caller runs the two statements instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace integrador {

// The most rows one block stores: its answer has a bit for each, and the store sends a power of
// two of them at most (see EventStore::storeEventoNFCeTogether).
inline constexpr size_t kMaxRowsTogether = 16;
static_assert(kMaxRowsTogether < 31, "the block's answer STORED is a 32-bit INTEGER: one bit a row, sign bit unused");
static_assert((kMaxRowsTogether & (kMaxRowsTogether - 1)) == 0, "the store sends a power of two of rows");

// The block's text, its markers in order: the check's values, then the insert's.
//
// With `rows` above 1, the block does the same for that many rows, one after the other in one
// request, its markers those of each row in turn; it answers STORED, whose bit r (from 0) is set
// when it inserted row r. A row sees the rows before it, as a check sees earlier inserts; when
// any row fails, the whole block is undone. Empty for 0 or more than kMaxRowsTogether rows.
std::string insertUnlessPresentBlock(std::string_view checkTemplate, std::string_view insertTemplate,
                                     size_t rows = 1);

}  // namespace integrador
