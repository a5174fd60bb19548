#include "database/insert_unless_present.h"

#include <cstdint>
#include <vector>

#include "common/ascii_text.h"

namespace integrador {
namespace {

bool isWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isWord(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!isWordChar(c)) return false;
  return true;
}

bool isPlaceholder(std::string_view s) { return s == "%d" || s == "%s"; }

// Position of `keyword` as a whole word, letter case ignored, from `from`; npos when absent.
size_t findKeyword(std::string_view text, std::string_view keyword, size_t from = 0) {
  const std::string upper = asciiUpper(std::string(text));
  const std::string key = asciiUpper(std::string(keyword));
  for (size_t at = upper.find(key, from); at != std::string::npos; at = upper.find(key, at + 1)) {
    const bool before = at == 0 || !isWordChar(upper[at - 1]);
    const bool after = at + key.size() >= upper.size() || !isWordChar(upper[at + key.size()]);
    if (before && after) return at;
  }
  return std::string::npos;
}

// The word that follows `at` (blanks skipped), and where it ends.
std::string_view wordAt(std::string_view text, size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
  const size_t start = at;
  while (at < text.size() && isWordChar(text[at])) ++at;
  return text.substr(start, at - start);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator, bool keyword) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (true) {
    const size_t at = keyword ? findKeyword(text, separator, from) : text.find(separator, from);
    if (at == std::string_view::npos) break;
    parts.push_back(trimmed(text.substr(from, at - from)));
    from = at + separator.size();
  }
  parts.push_back(trimmed(text.substr(from)));
  return parts;
}

struct Insert {
  std::string_view table;
  std::vector<std::string_view> columns;
};

bool readInsert(std::string_view sql, Insert& out) {
  size_t at = findKeyword(sql, "insert");
  if (at == std::string_view::npos || !trimmed(sql.substr(0, at)).empty()) return false;
  at += 6;
  if (asciiUpper(std::string(wordAt(sql, at))) != "INTO") return false;
  out.table = wordAt(sql, at);
  const size_t open = sql.find('(', at);
  const size_t close = sql.find(')', open == std::string_view::npos ? at : open);
  if (out.table.empty() || open == std::string_view::npos || close == std::string_view::npos) return false;
  if (!trimmed(sql.substr(at, open - at)).empty()) return false;
  out.columns = split(sql.substr(open + 1, close - open - 1), ",", false);
  size_t v = close + 1;
  if (asciiUpper(std::string(wordAt(sql, v))) != "VALUES") return false;
  const size_t valuesOpen = sql.find('(', v);
  const size_t valuesClose = sql.find(')', valuesOpen == std::string_view::npos ? v : valuesOpen);
  if (valuesOpen == std::string_view::npos || valuesClose == std::string_view::npos) return false;
  if (!trimmed(sql.substr(v, valuesOpen - v)).empty() || !trimmed(sql.substr(valuesClose + 1)).empty()) return false;
  const std::vector<std::string_view> values = split(sql.substr(valuesOpen + 1, valuesClose - valuesOpen - 1), ",", false);
  if (values.size() != out.columns.size()) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (!isWord(out.columns[i]) || !isPlaceholder(values[i])) return false;
  return true;
}

struct Check {
  std::string_view table;
  std::vector<std::string_view> columns;  // each compared with one placeholder, in order
};

bool readCheck(std::string_view sql, Check& out) {
  const size_t from = findKeyword(sql, "from");
  const size_t where = findKeyword(sql, "where");
  if (from == std::string_view::npos || where == std::string_view::npos || where < from) return false;
  if (asciiUpper(std::string(trimmed(sql.substr(0, from)))) != "SELECT COUNT(1) EXISTE") return false;
  size_t at = from + 4;
  out.table = wordAt(sql, at);
  if (out.table.empty() || !trimmed(sql.substr(at, where - at)).empty()) return false;
  for (const std::string_view condition : split(sql.substr(where + 5), "and", true)) {
    const std::vector<std::string_view> sides = split(condition, "=", false);
    if (sides.size() != 2 || !isWord(sides[0]) || !isPlaceholder(sides[1])) return false;
    out.columns.push_back(sides[0]);
  }
  return true;
}

}  // namespace

namespace {

// The inputs, the check's condition and the insert's columns and values of one row; the inputs
// of row r (from 1) are named C<r>_<i> and V<r>_<i>, or C<i> and V<i> in a block of one row.
struct RowParts {
  std::string inputs, conditions, columns, values;
};

RowParts rowParts(const Check& check, const Insert& insert, const std::string& table, const std::string& row) {
  RowParts parts;
  const auto input = [&](const std::string& name, std::string_view column) {
    if (!parts.inputs.empty()) parts.inputs += ", ";
    parts.inputs += name + " TYPE OF COLUMN " + table + "." + std::string(column) + " = ?";
  };
  for (size_t i = 0; i < check.columns.size(); ++i) {
    const std::string name = "C" + row + std::to_string(i + 1);
    input(name, check.columns[i]);
    parts.conditions += (i == 0 ? "" : " AND ") + std::string(check.columns[i]) + " = :" + name;
  }
  for (size_t i = 0; i < insert.columns.size(); ++i) {
    const std::string name = "V" + row + std::to_string(i + 1);
    input(name, insert.columns[i]);
    parts.columns += (i == 0 ? "" : ", ") + std::string(insert.columns[i]);
    parts.values += (i == 0 ? ":" : ", :") + name;
  }
  return parts;
}

}  // namespace

std::string insertUnlessPresentBlock(std::string_view checkTemplate, std::string_view insertTemplate, size_t rows) {
  Check check;
  Insert insert;
  if (rows == 0 || rows > kMaxRowsTogether) return {};
  if (!readCheck(checkTemplate, check) || !readInsert(insertTemplate, insert)) return {};
  if (asciiUpper(std::string(check.table)) != asciiUpper(std::string(insert.table))) return {};
  const std::string table(insert.table);
  if (rows == 1) {
    const RowParts p = rowParts(check, insert, table, "");
    return "EXECUTE BLOCK (" + p.inputs + ") RETURNS (EXISTE INTEGER) AS BEGIN SELECT COUNT(1) FROM " + table +
           " WHERE " + p.conditions + " INTO :EXISTE; IF (EXISTE = 0) THEN INSERT INTO " + table + " (" + p.columns +
           ") VALUES (" + p.values + "); SUSPEND; END";
  }
  std::string inputs, body;
  for (size_t r = 0; r < rows; ++r) {
    const RowParts p = rowParts(check, insert, table, std::to_string(r + 1) + "_");
    inputs += (r == 0 ? "" : ", ") + p.inputs;
    body += " SELECT COUNT(1) FROM " + table + " WHERE " + p.conditions + " INTO :EXISTE; IF (EXISTE = 0) THEN BEGIN " +
            "INSERT INTO " + table + " (" + p.columns + ") VALUES (" + p.values + "); STORED = STORED + " +
            std::to_string(uint64_t{1} << r) + "; END";
  }
  return "EXECUTE BLOCK (" + inputs + ") RETURNS (STORED INTEGER) AS DECLARE EXISTE INTEGER; BEGIN STORED = 0;" + body +
         " SUSPEND; END";
}

}  // namespace integrador
