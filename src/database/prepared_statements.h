// The statements a session prepared, by their text, each tied to the connection it was prepared
// on (the session's connection serial), and the texts the server refused on it.
//
// A statement of an earlier connection is never handed out: it is dropped at the next lookup
// (its handles went with that connection, so dropping it sends nothing) and the text is prepared
// again. A refused text is remembered until forgetRefusals (once a cycle) or the connection's end. The texts are the system's fixed templates, a handful; should a caller prepare more
// than kLimit distinct texts, the oldest statements are dropped, so the cache never grows
// without bound. Used from the session's thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/session.h"

namespace integrador {

class PreparedStatements {
 public:
  static constexpr size_t kLimit = 32;

  // The statement of `sql` on `connection`, made by `prepare()` when there is none. When
  // `prepare` throws DatabaseError and `stillConnected()` holds, the server refused the text: the
  // error is remembered and thrown again at each later lookup of the text on this connection.
  template <class Prepare, class Connected>
  PreparedStatement& get(const std::string& sql, uint64_t connection, Prepare&& prepare, Connected&& stillConnected) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [connection](const Entry& e) { return e.connection != connection; }),
                   entries_.end());
    for (const Entry& e : entries_) {
      if (e.sql != sql) continue;
      if (!e.statement) throw DatabaseError(e.refusal);
      return *e.statement;
    }
    std::unique_ptr<PreparedStatement> statement;
    std::string refusal;
    try {
      statement = prepare();
    } catch (const DatabaseError& e) {
      if (!stillConnected()) throw;
      refusal = e.what();
    }
    if (entries_.size() >= kLimit) entries_.erase(entries_.begin());
    entries_.push_back(Entry{sql, connection, std::move(statement), refusal});
    if (!entries_.back().statement) throw DatabaseError(refusal);
    return *entries_.back().statement;
  }

  // Forgets the texts the server refused, so the next lookup prepares them again: a refusal may
  // have been passing (a table being rebuilt, a lock), and a connection kept across cycles must
  // not carry it for good.
  void forgetRefusals() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.statement; }),
                   entries_.end());
  }

  // Drops every statement (before the session's own state goes).
  void clear() noexcept { entries_.clear(); }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    uint64_t connection = 0;
    std::unique_ptr<PreparedStatement> statement;  // null: the server refused the text
    std::string refusal;
  };

  std::vector<Entry> entries_;
};

}  // namespace integrador
