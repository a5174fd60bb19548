#include "database/sql_statement.h"

#include <utility>

#include "database/sql_dialect.h"

namespace integrador {
namespace {

// Calls `each(value index)` for every placeholder the template fills, and `plain(text)` for the
// text between them (see sql_statement.h).
template <class Plain, class Each>
void walkTemplate(std::string_view sqlTemplate, size_t values, Plain&& plain, Each&& each) {
  size_t next = 0, from = 0;
  for (size_t i = 0; i + 1 < sqlTemplate.size(); ++i) {
    if (sqlTemplate[i] != '%' || (sqlTemplate[i + 1] != 'd' && sqlTemplate[i + 1] != 's') || next >= values) continue;
    plain(sqlTemplate.substr(from, i - from));
    each(next++);
    from = ++i + 1;
  }
  plain(sqlTemplate.substr(from));
}

}  // namespace

SqlStatement& SqlStatement::add(SqlParameter parameter, Form form, Literal literal, const TDateTime& date) {
  values_.push_back(Value{form, literal, date});
  parameters_.push_back(std::move(parameter));
  return *this;
}

SqlStatement& SqlStatement::integer(int32_t value) {
  return add(SqlParameter::of(int64_t{value}), Form::Integer, Literal::Integer);
}

SqlStatement& SqlStatement::text(std::string_view value) {
  return add(SqlParameter::of(std::string(value)), textForm(), Literal::Text);
}

SqlStatement& SqlStatement::textOrNull(std::string_view value) {
  if (value.empty()) return add(SqlParameter::null(), textForm(), Literal::Null);
  return text(value);
}

SqlStatement& SqlStatement::date(const TDateTime& value) {
  return add(SqlParameter::of(dateLiteralText(value, oracle_)), oracle_ ? Form::OracleDate : Form::FirebirdText,
             Literal::Date, value);
}

SqlStatement& SqlStatement::dateTime(const TDateTime& value) {
  return add(SqlParameter::of(dateTimeLiteralText(value, oracle_)),
             oracle_ ? Form::OracleDateTime : Form::FirebirdText, Literal::DateTime, value);
}

std::string SqlStatement::literalOf(size_t index) const {
  const Value& value = values_[index];
  const SqlParameter& parameter = parameters_[index];
  switch (value.literal) {
    case Literal::Integer: return sqlInteger(parameter.integer);
    case Literal::Text: return quotedStr(parameter.text);
    case Literal::Null: return quotedOrNull("");
    case Literal::Date: return dateToSQL(value.date, oracle_);
    case Literal::DateTime: return dateTimeToSQL(value.date, oracle_);
  }
  return {};
}

std::string SqlStatement::literalText() const {
  std::string out;
  out.reserve(template_.size() + 32 * values_.size());
  walkTemplate(
      template_, values_.size(), [&](std::string_view text) { out += text; },
      [&](size_t i) { out += literalOf(i); });
  return out;
}

std::string SqlStatement::parameterText() const {
  std::string out;
  out.reserve(template_.size() + 32 * values_.size());
  walkTemplate(
      template_, values_.size(), [&](std::string_view text) { out += text; },
      [&](size_t i) {
        switch (values_[i].form) {
          case Form::Plain: out += "?"; break;
          case Form::Integer: out += kIntegerMarker; break;
          case Form::FirebirdText: out += kFirebirdTextMarker; break;
          case Form::OracleDate: out += "TO_DATE(?," + quotedStr(kOracleDateFormat) + ")"; break;
          case Form::OracleDateTime: out += "TO_DATE(?," + quotedStr(kOracleDateTimeFormat) + ")"; break;
        }
      });
  return out;
}

}  // namespace integrador
