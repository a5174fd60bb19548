// One statement of a fixed template with its values, in the two forms the system needs: the text
// with every value a literal (what "SQL ERRO>" shows, character for character as the template and
// sql_dialect.h render it), and the text with parameter markers plus the values to bind (what the
// server runs, prepared once per connection).
//
// Both forms carry the same values with the same types: an integer as an integer, a text as a
// text (an empty one as null where the literal form writes null), a date or date-time as the text
// of its literal, converted by the server the same way. On Oracle a date's marker keeps its
// TO_DATE and format, so only the quoted text becomes the marker. An integer's marker is a cast
// to INTEGER, and on Firebird a text's a cast to a UTF8 text of any length: the types of the
// literals they stand for. A server would otherwise type a bare marker as the column it meets and
// refuse a value that does not fit it (a larger number, a longer text), where the literal is
// merely compared and not found. The template's placeholders (%d, %s) take the values
// in order, in one pass (a value holding "%s" is not read again); placeholders beyond the values
// stay as they are. Nothing here throws or touches a database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "database/session.h"

namespace integrador {

// Markers typed as the literals they stand for: an integer literal is an INTEGER (both
// databases); on Firebird a quoted one is a UTF8 text, here of any length up to the longest
// (32,764 bytes).
inline constexpr const char* kIntegerMarker = "CAST(? AS INTEGER)";
inline constexpr const char* kFirebirdTextMarker = "CAST(? AS VARCHAR(8191) CHARACTER SET UTF8)";

class SqlStatement {
 public:
  // `sqlTemplate` after adjustTablePrefix; `oracle` picks the date forms.
  SqlStatement(std::string sqlTemplate, bool oracle) : template_(std::move(sqlTemplate)), oracle_(oracle) {}

  // A 32-bit integer, what the records hold: its literal is an INTEGER.
  SqlStatement& integer(int32_t value);
  SqlStatement& text(std::string_view value);
  // Null for an empty text (the literal form writes the keyword null), else text.
  SqlStatement& textOrNull(std::string_view value);
  SqlStatement& date(const TDateTime& value);
  SqlStatement& dateTime(const TDateTime& value);

  const std::string& sqlTemplate() const { return template_; }
  std::string literalText() const;
  std::string parameterText() const;
  const std::vector<SqlParameter>& parameters() const { return parameters_; }
  // The values to bind, moved out: the statement keeps none (nor a literal text) after it.
  std::vector<SqlParameter> takeParameters() {
    values_.clear();
    return std::move(parameters_);
  }

 private:
  // How a value's marker is written, and how its literal is (rendered only by literalText: the
  // literal form is for the log, and only a failure needs it).
  enum class Form { Plain, Integer, FirebirdText, OracleDate, OracleDateTime };
  enum class Literal { Integer, Text, Null, Date, DateTime };
  Form textForm() const { return oracle_ ? Form::Plain : Form::FirebirdText; }
  struct Value {
    Form form;
    Literal literal;
    TDateTime date;  // the date or date-time of a Date or DateTime literal
  };
  SqlStatement& add(SqlParameter parameter, Form form, Literal literal, const TDateTime& date = TDateTime{});
  std::string literalOf(size_t index) const;

  std::string template_;
  bool oracle_;
  std::vector<Value> values_;
  std::vector<SqlParameter> parameters_;
};

}  // namespace integrador
