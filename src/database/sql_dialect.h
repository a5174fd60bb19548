// SQL literals and statement text for the back-office databases: the literal forms of the values
// a statement's text shows (integers as decimal digits, texts quoted with inner single quotes
// doubled, so a rendered value can never end its literal early or add SQL of its own), the texts
// of dates that the servers convert, and the table-prefix rewrite. Statements that carry outside
// values run them bound (see sql_statement.h); these literals are what their logged text shows.
// Nothing here throws or touches a database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_time.h"

namespace integrador {

// 'text' with every single quote doubled: AB'C gives 'AB''C'.
std::string quotedStr(std::string_view text);

// The bare keyword null for an empty text, else quotedStr.
std::string quotedOrNull(std::string_view text);

// Decimal digits with a leading minus when negative.
std::string sqlInteger(int64_t value);

// The text a date literal quotes: "dd/mm/yyyy" for Oracle, "dd.mm.yyyy" for Firebird; with
// " hh:mm:ss" after it for a date-time. Oracle's TO_DATE reads them with these formats.
std::string dateLiteralText(const TDateTime& value, bool oracle);
std::string dateTimeLiteralText(const TDateTime& value, bool oracle);
inline constexpr const char* kOracleDateFormat = "DD/MM/YYYY";
inline constexpr const char* kOracleDateTimeFormat = "DD/MM/YYYY HH24:MI:SS";

// Date literal: TO_DATE('dd/MM/yyyy','DD/MM/YYYY') for Oracle, 'dd.mm.yyyy' for Firebird.
std::string dateToSQL(const TDateTime& value, bool oracle);

// Date-and-time literal: TO_DATE('dd/MM/yyyy hh:mm:ss','DD/MM/YYYY HH24:MI:SS') for Oracle,
// 'dd.mm.yyyy hh:mm:ss' for Firebird.
std::string dateTimeToSQL(const TDateTime& value, bool oracle);

// The table a single-table select reads: the word after its first " from " (any letter case),
// as the text spells it; empty when there is none.
std::string tableOfSelect(std::string_view sql);

// prefixo 0: every "TFIS_" becomes "TOFF_"; 1: every "TOFF_" becomes "TFIS_"; otherwise the text
// is returned unchanged. Case-sensitive, anywhere in the text.
std::string adjustTablePrefix(std::string_view sql, int32_t prefixo);

}  // namespace integrador
