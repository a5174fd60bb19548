#include "database/event_tables.h"

namespace integrador {

namespace {
constexpr ColumnType kInteger = ColumnType::Integer;
constexpr ColumnType kText = ColumnType::Text;
constexpr ColumnType kDate = ColumnType::Date;
constexpr ColumnType kDateTime = ColumnType::DateTime;
}  // namespace

const EventTable kEventoSAT{
    "EVENTO_SAT",
    {{"UNIDADE_FK_PK", kInteger}, {"SERIAL_PK", kText}, {"NUMERO_CUPOM_PK", kInteger}, {"DATA_PK", kDate},
     {"OPERACAO_PK", kText}},
    {{"UNIDADE_FK_PK", kInteger}, {"SERIAL_PK", kText}, {"NUMERO_CUPOM_PK", kInteger}, {"DATA_PK", kDate},
     {"HORA", kText}, {"CHAVE_ACESSO", kText}, {"NUMERO_NOTA", kInteger}, {"SERIE_SAT", kText},
     {"INTEGRADO", kText}, {"OPERACAO_PK", kText}},
    EventTable::Spelling::Upper};

const EventTable kEventoNFCe{
    "EVENTO_NFCE",
    {{"NUMERO_NOTA_PK", kInteger}, {"SERIE_NOTA_PK", kInteger}, {"UNIDADE_FK_PK", kInteger},
     {"SERIAL_VECF_PK", kText}, {"STATUS_SEFAZ_PK", kInteger}},
    {{"CHAVE_ACESSO", kText}, {"NUMERO_NOTA_PK", kInteger}, {"SERIE_NOTA_PK", kInteger},
     {"JUSTIFICATIVA", kText}, {"MOTIVO", kText}, {"PROTOCOLO", kText}, {"PROTOCOLO_TIME", kDateTime},
     {"SERIAL_VECF_PK", kText}, {"CAIXA", kInteger}, {"UNIDADE_FK_PK", kInteger}, {"DATA", kDate},
     {"HORA", kText}, {"NUMERO_MAQUINA", kInteger}, {"INTEGRADO", kText}, {"STATUS_SEFAZ_PK", kInteger},
     {"CODIGO_UF", kInteger}, {"MES", kInteger}, {"ANO", kInteger}, {"MODELO", kInteger},
     {"DIG_CONTROLE", kInteger}, {"NUMERO_ALEATORIO", kInteger}, {"VERSAO_XML", kText}, {"COO", kText}},
    EventTable::Spelling::Lower};

std::string_view eventTablePrefix(bool oracle, int32_t oraclePrefixo) {
  if (oraclePrefixo == 0) return "TOFF_";
  if (oraclePrefixo == 1) return "TFIS_";
  return oracle ? "TOFF_" : "TFIS_";
}

namespace {

const char* placeholder(ColumnType type) { return type == ColumnType::Integer ? "%d" : "%s"; }

std::string named(std::string_view prefix, const char* name) { return std::string(prefix) + name; }

}  // namespace

std::string checkTemplate(const EventTable& table, std::string_view prefix) {
  std::string text = "select count(1) EXISTE from " + named(prefix, table.name) + "  where ";
  for (size_t i = 0; i < table.key.size(); ++i) {
    // (the last condition has always come after two blanks)
    if (i > 0) text += i + 1 == table.key.size() ? "  and " : " and ";
    text += named(prefix, table.key[i].name) + " = " + placeholder(table.key[i].type);
  }
  return text;
}

std::string insertTemplate(const EventTable& table, std::string_view prefix) {
  std::string columns, values;
  for (size_t i = 0; i < table.inserted.size(); ++i) {
    columns += (i == 0 ? "" : ", ") + named(prefix, table.inserted[i].name);
    values += (i == 0 ? "" : ", ") + std::string(placeholder(table.inserted[i].type));
  }
  const std::string name = named(prefix, table.name);
  if (table.insertSpelling == EventTable::Spelling::Upper)
    return "INSERT INTO " + name + " (" + columns + ") VALUES (" + values + ")";
  return "insert into " + name + "( " + columns + ")  values(" + values + ") ";
}

namespace {

// The inputs, the check's condition and the insert's columns and values of one row; the inputs
// of row r (from 1) are named C<r>_<i> and V<r>_<i>, or C<i> and V<i> in a block of one row.
struct RowParts {
  std::string inputs, conditions, columns, values;
};

RowParts rowParts(const EventTable& table, std::string_view prefix, const std::string& row) {
  RowParts parts;
  const std::string tableName = named(prefix, table.name);
  const auto input = [&](const std::string& name, const std::string& column) {
    if (!parts.inputs.empty()) parts.inputs += ", ";
    parts.inputs += name + " TYPE OF COLUMN " + tableName + "." + column + " = ?";
  };
  for (size_t i = 0; i < table.key.size(); ++i) {
    const std::string name = "C" + row + std::to_string(i + 1);
    const std::string column = named(prefix, table.key[i].name);
    input(name, column);
    parts.conditions += (i == 0 ? "" : " AND ") + column + " = :" + name;
  }
  for (size_t i = 0; i < table.inserted.size(); ++i) {
    const std::string name = "V" + row + std::to_string(i + 1);
    const std::string column = named(prefix, table.inserted[i].name);
    input(name, column);
    parts.columns += (i == 0 ? "" : ", ") + column;
    parts.values += (i == 0 ? ":" : ", :") + name;
  }
  return parts;
}

}  // namespace

std::string insertUnlessPresentBlock(const EventTable& table, std::string_view prefix, size_t rows) {
  if (rows == 0 || rows > kMaxRowsTogether) return {};
  const std::string name = named(prefix, table.name);
  if (rows == 1) {
    const RowParts p = rowParts(table, prefix, "");
    return "EXECUTE BLOCK (" + p.inputs + ") RETURNS (EXISTE INTEGER) AS BEGIN SELECT COUNT(1) FROM " + name +
           " WHERE " + p.conditions + " INTO :EXISTE; IF (EXISTE = 0) THEN INSERT INTO " + name + " (" + p.columns +
           ") VALUES (" + p.values + "); SUSPEND; END";
  }
  std::string inputs, body;
  for (size_t r = 0; r < rows; ++r) {
    const RowParts p = rowParts(table, prefix, std::to_string(r + 1) + "_");
    inputs += (r == 0 ? "" : ", ") + p.inputs;
    body += " SELECT COUNT(1) FROM " + name + " WHERE " + p.conditions + " INTO :EXISTE; IF (EXISTE = 0) THEN BEGIN " +
            "INSERT INTO " + name + " (" + p.columns + ") VALUES (" + p.values + "); STORED = STORED + " +
            std::to_string(uint64_t{1} << r) + "; END";
  }
  return "EXECUTE BLOCK (" + inputs + ") RETURNS (STORED INTEGER) AS DECLARE EXISTE INTEGER; BEGIN STORED = 0;" + body +
         " SUSPEND; END";
}

}  // namespace integrador
