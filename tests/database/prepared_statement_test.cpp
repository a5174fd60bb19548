// Statements prepared once per connection with their values bound, on both backends (the
// Firebird server; the PostgreSQL stand-in through the ODBC driver): the event store's checks and
// inserts store and answer exactly what the same statements with literal values do, the server
// keeps one prepared statement per text, and a value the server refuses fails both forms alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/event_store.h"
#include "database/import_batch.h"
#include "database/firebird_session.h"
#include "database/oracle_session.h"
#include "fixture.h"
#include "support/firebird_test_db.h"
#include "support/pg_test_db.h"
#include "support/test_env.h"

using namespace integrador;

namespace {

enum class Backend { Firebird, Odbc };

const char* const kNFCeColumns[] = {
    "CHAVE_ACESSO", "NUMERO_NOTA_PK", "SERIE_NOTA_PK", "JUSTIFICATIVA", "MOTIVO",  "PROTOCOLO",
    "PROTOCOLO_TIME", "SERIAL_VECF_PK", "CAIXA", "UNIDADE_FK_PK", "DATA", "HORA", "NUMERO_MAQUINA",
    "INTEGRADO", "STATUS_SEFAZ_PK", "CODIGO_UF", "MES", "ANO", "MODELO", "DIG_CONTROLE", "NUMERO_ALEATORIO",
    "VERSAO_XML", "COO"};
const char* const kSatColumns[] = {"UNIDADE_FK_PK", "SERIAL_PK", "NUMERO_CUPOM_PK", "DATA_PK", "HORA",
                                   "CHAVE_ACESSO", "NUMERO_NOTA", "SERIE_SAT", "INTEGRADO", "OPERACAO_PK"};

struct NFCeCase {
  const char* name;
  void (*change)(RNFCe&);
  bool stored;  // false: the database refuses the row, in either form
};

const NFCeCase kNFCeCases[] = {
    {"plain (a quote in the serial)", [](RNFCe&) {}, true},
    {"quotes and empty texts (null)", [](RNFCe& n) {
       n.Justificativa = "";
       n.Motivo = "O'Brien ''";
     }, true},
    {"blanks kept at both ends", [](RNFCe& n) {
       n.Serial = " PDV 7  ";
       n.Justificativa = "fim  ";
       n.Hora = " 14:07:09";
     }, true},
    {"non-ASCII and look-alikes", [](RNFCe& n) {
       n.Justificativa = "Cancelamento por erro de digitação — preço € 😀";
       n.Motivo = "x'); delete from TOFF_EVENTO_NFCE; -- %s %d ? :1";
     }, true},
    {"integer extremes", [](RNFCe& n) {
       n.Numero = INT32_MAX;
       n.Caixa = INT32_MIN;
       n.Coo = -1;
     }, true},
    {"midnight, the zero date, the last second", [](RNFCe& n) {
       n.ProtocoloTime = makeDateTime(2024, 12, 31, 23, 59, 59);
       n.Data = kZeroDateTime;
     }, true},
    {"a text longer than its column", [](RNFCe& n) { n.Versao = "4.00.0000000000000"; }, false},
    {"a key longer than its column", [](RNFCe& n) { n.Serial = std::string(70, 'S'); }, false},
};

class PreparedStatements : public ::testing::TestWithParam<Backend> {
 protected:
  static void SetUpTestSuite() {
    if (auto s = testsupport::firebirdServer()) firebird_ = std::make_unique<testsupport::FirebirdTestDatabase>(*s);
    if (auto s = testsupport::postgresServer()) postgres_ = std::make_unique<testsupport::PostgresTestDatabase>(*s);
  }
  static void TearDownTestSuite() {
    firebird_.reset();
    postgres_.reset();
  }

  void SetUp() override {
    if (GetParam() == Backend::Firebird) {
      INTEGRADOR_NEED_FIREBIRD(server);
      ASSERT_TRUE(firebird_);
      auto session = std::make_unique<FirebirdSession>();
      session->open(testsupport::adminLogin(server, *firebird_));
      session_ = std::move(session);
    } else {
      INTEGRADOR_NEED_POSTGRES(server);
      ASSERT_TRUE(postgres_);
      auto session = makeOracleSession();
      session->logon(testsupport::standInLogon(server, postgres_->name()));
      session_ = std::move(session);
    }
    for (const char* t : {"TOFF_EVENTO_NFCE", "TFIS_EVENTO_NFCE", "TOFF_EVENTO_SAT", "TFIS_EVENTO_SAT"})
      session_->execute(std::string("delete from ") + t);
    session_->commit();
  }

  void TearDown() override {
    if (session_) session_->disconnect();
  }

  bool oracle() const { return GetParam() == Backend::Odbc; }
  EventStore store(int32_t prefixo) { return EventStore(BackOffice{*session_, oracle(), prefixo}, env_); }

  // Every column of the rows of `table` (prefix included), as text, in a fixed order.
  template <size_t N>
  std::vector<std::string> rows(const std::string& prefix, const char* table, const char* const (&columns)[N]) {
    std::vector<std::string> out;
    const auto q = session_->openQuery("select * from " + prefix + table);
    for (; !q->eof(); q->next()) {
      std::string row;
      for (const char* c : columns) row += q->asString(prefix + c) + "|";
      out.push_back(row);
    }
    return out;
  }

  void clear(const std::string& table) {
    session_->execute("delete from " + table);
    session_->commit();
  }

  // Runs a check's literal text and reads its answer, as the store did before it prepared.
  bool literalExists(const SqlStatement& check) {
    return session_->openQuery(check.literalText())->asInteger("EXISTE") > 0;
  }

  static inline std::unique_ptr<testsupport::FirebirdTestDatabase> firebird_;
  static inline std::unique_ptr<testsupport::PostgresTestDatabase> postgres_;
  std::unique_ptr<Session> session_;
  testsupport::TestEnv env_;
};

TEST_P(PreparedStatements, NFCeRowsAndAnswersAreThoseOfTheLiteralText) {
  for (const int32_t prefixo : {0, 1}) {
    const std::string prefix = prefixo == 0 ? "TOFF_" : "TFIS_";
    EventStore s = store(prefixo);
    for (const NFCeCase& c : kNFCeCases) {
      SCOPED_TRACE(prefix + c.name);
      RNFCe n = dbtest::sampleNFCe();
      c.change(n);
      const SqlStatement insert = s.insertEventoNFCeStatement(n);
      const SqlStatement check = s.existsEventoNFCeStatement(n);

      ASSERT_FALSE(s.existsEventoNFCe(n));
      bool literalStored = true;
      try {
        session_->execute(insert.literalText());
        session_->commit();
      } catch (const DatabaseError&) {
        session_->rollback();
        literalStored = false;
      }
      EXPECT_EQ(literalStored, c.stored);
      const auto literalRows = rows(prefix, "EVENTO_NFCE", kNFCeColumns);
      EXPECT_EQ(s.existsEventoNFCe(n), literalStored);
      EXPECT_EQ(literalExists(check), literalStored);
      clear(prefix + "EVENTO_NFCE");

      const size_t logged = env_.entries.size();
      bool preparedStored = true;
      try {
        s.insertEventoNFCe(n);
      } catch (const DatabaseError&) {
        preparedStored = false;
      }
      EXPECT_EQ(preparedStored, c.stored);
      EXPECT_EQ(rows(prefix, "EVENTO_NFCE", kNFCeColumns), literalRows);
      EXPECT_EQ(s.existsEventoNFCe(n), preparedStored);
      EXPECT_EQ(literalExists(check), preparedStored);
      if (!preparedStored) {
        // The failure shows the statement with its values, as the literal form runs it.
        ASSERT_EQ(env_.entries.size(), logged + 1);
        EXPECT_EQ(env_.entries.back().message, "SQL ERRO>" + insert.literalText());
      }
      clear(prefix + "EVENTO_NFCE");

      // The check and the insert together (one request on Firebird): the same row, the same
      // failure and the same log line; a second time, the row is found and left alone.
      bool stored = false;
      try {
        stored = s.storeEventoNFCe(n);
      } catch (const DatabaseError&) {
        ASSERT_EQ(env_.entries.size(), logged + 2);
        EXPECT_EQ(env_.entries.back().message, "SQL ERRO>" + insert.literalText());
      }
      EXPECT_EQ(stored, c.stored);
      EXPECT_EQ(rows(prefix, "EVENTO_NFCE", kNFCeColumns), literalRows);
      if (stored) {
        EXPECT_FALSE(s.storeEventoNFCe(n));
      }
      EXPECT_FALSE(session_->inTransaction());
      clear(prefix + "EVENTO_NFCE");
    }
  }
}

TEST_P(PreparedStatements, SatRowsAndAnswersAreThoseOfTheLiteralText) {
  EventStore s = store(0);
  RCFe sale = dbtest::sampleCFe();
  sale.Serial = "SA'T ";
  sale.Data = makeDate(2024, 2, 29);
  RCFe cancellation = sale;
  cancellation.Operacao = "C";

  session_->execute(s.insertEventoSATStatement(sale).literalText());
  session_->commit();
  const auto literalRows = rows("TOFF_", "EVENTO_SAT", kSatColumns);
  EXPECT_TRUE(s.existsEventoSAT(sale));
  EXPECT_FALSE(s.existsEventoSAT(cancellation));
  EXPECT_FALSE(literalExists(s.existsEventoSATStatement(cancellation)));
  clear("TOFF_EVENTO_SAT");

  s.insertEventoSAT(sale);
  EXPECT_EQ(rows("TOFF_", "EVENTO_SAT", kSatColumns), literalRows);
  EXPECT_TRUE(literalExists(s.existsEventoSATStatement(sale)));
  EXPECT_FALSE(s.existsEventoSAT(cancellation));
  clear("TOFF_EVENTO_SAT");

  EXPECT_TRUE(s.storeEventoSAT(sale));
  EXPECT_EQ(rows("TOFF_", "EVENTO_SAT", kSatColumns), literalRows);
  EXPECT_FALSE(s.storeEventoSAT(sale));
  EXPECT_TRUE(s.storeEventoSAT(cancellation));
  EXPECT_EQ(rows("TOFF_", "EVENTO_SAT", kSatColumns).size(), 2u);
}

// One statement per text on the connection, whatever the number of runs; a run with the wrong
// number of values is refused before it reaches the server.
TEST_P(PreparedStatements, OneStatementPerTextAndValuesCounted) {
  const std::string text = "select count(1) EXISTE from TOFF_EVENTO_SAT where TOFF_NUMERO_CUPOM_PK = ?";
  PreparedStatement& first = session_->prepared(text);
  EXPECT_EQ(first.queryInteger({SqlParameter::of(1)}), 0);
  EXPECT_EQ(&session_->prepared(text), &first);
  EXPECT_EQ(session_->prepared(text).queryInteger({SqlParameter::null()}), 0);
  EXPECT_THROW(first.queryInteger({}), DatabaseError);
  EXPECT_THROW(first.queryInteger({SqlParameter::of(1), SqlParameter::of(2)}), DatabaseError);
  // A text the server refuses fails when prepared, or at its first run where the driver prepares
  // only then.
  EXPECT_THROW(session_->prepared("select nothing from nowhere where x = ?").queryInteger({SqlParameter::of(1)}),
               DatabaseError);
  // Queries alone leave no transaction open.
  EXPECT_FALSE(session_->inTransaction());

  EventStore s = store(0);
  RNFCe n = dbtest::sampleNFCe();
  for (int i = 0; i < 3; ++i) {
    n.Numero = 100 + i;
    EXPECT_FALSE(s.existsEventoNFCe(n));
    s.insertEventoNFCe(n);
    n.Numero = 200 + i;
    EXPECT_TRUE(s.storeEventoNFCe(n));
  }
  if (GetParam() == Backend::Firebird) {
    // The server's own view: the insert, the check and the block that does both each prepared
    // once on this attachment.
    for (const char* start : {"insert into TOFF_EVENTO_NFCE", "select count(1) EXISTE from TOFF_EVENTO_NFCE",
                              "EXECUTE BLOCK"}) {
      const auto q = session_->openQuery(
          "select count(1) N from mon$statements where mon$attachment_id = current_connection and "
          "mon$sql_text starting with '" + std::string(start) + "'");
      EXPECT_EQ(q->asInteger("N"), 1) << start;
    }
  }
  session_->disconnect();
  EXPECT_THROW(session_->prepared(text), DatabaseError);
}

// Several NFC-e rows stored in one request leave the rows, and answer which were inserted,
// exactly as storing each in turn does: a row already there, and a second file of one document in
// the same request, are found and left alone. On Firebird the request runs as one block (as many
// rows as a power of two allows); a row the database refuses undoes the whole block and hands its
// rows back, unlogged, to be stored one by one. The ODBC path stores one row a request.
TEST_P(PreparedStatements, SeveralNFCeRowsInOneRequestAreThoseStoredOneByOne) {
  for (const int32_t prefixo : {0, 1}) {
    const std::string prefix = prefixo == 0 ? "TOFF_" : "TFIS_";
    SCOPED_TRACE(prefix);
    std::vector<RNFCe> records;
    for (const NFCeCase& c : kNFCeCases) {
      if (!c.stored) continue;
      RNFCe n = dbtest::sampleNFCe();
      c.change(n);
      n.Numero = n.Numero == INT32_MAX ? INT32_MAX : 9000 + static_cast<int32_t>(records.size());
      records.push_back(n);
    }
    records.push_back(records[1]);  // a second file of the same document
    RNFCe present = dbtest::sampleNFCe();
    present.Numero = 8000;
    records.push_back(present);  // stored before the request
    RNFCe last = dbtest::sampleNFCe();
    last.Numero = 9100;
    records.push_back(last);  // one past the largest power of two: stored alone
    std::vector<const RNFCe*> all;
    for (const RNFCe& n : records) all.push_back(&n);

    const auto sortedRows = [&] {
      std::vector<std::string> r = rows(prefix, "EVENTO_NFCE", kNFCeColumns);
      std::sort(r.begin(), r.end());
      return r;
    };
    const auto storeBefore = [&] {
      clear(prefix + "EVENTO_NFCE");
      ASSERT_TRUE(store(prefixo).storeEventoNFCe(present));
    };

    // One by one, in a batch.
    storeBefore();
    std::vector<bool> oneByOne;
    {
      ImportBatch batch(*session_, ImportBatchLimits{});
      EventStore s(BackOffice{*session_, oracle(), prefixo}, env_, &batch);
      for (const RNFCe* n : all) oneByOne.push_back(s.storeEventoNFCe(*n));
      batch.commit();
    }
    const std::vector<std::string> expected = sortedRows();

    // Together, as many as the store takes in one request, the rest alone.
    storeBefore();
    std::vector<bool> together;
    std::vector<size_t> requests;  // the rows of each request of several
    {
      ImportBatch batch(*session_, ImportBatchLimits{});
      EventStore s(BackOffice{*session_, oracle(), prefixo}, env_, &batch);
      for (size_t at = 0; at < all.size();) {
        const size_t rows = s.rowsTogether(all.size() - at);
        ASSERT_GE(rows, 1u);
        if (rows >= 2) {
          const std::optional<std::vector<bool>> inserted =
              s.storeEventoNFCeTogether(std::vector<const RNFCe*>(all.begin() + static_cast<long>(at),
                                                                  all.begin() + static_cast<long>(at + rows)));
          ASSERT_TRUE(inserted.has_value());
          ASSERT_EQ(inserted->size(), rows);
          requests.push_back(rows);
          together.insert(together.end(), inserted->begin(), inserted->end());
        } else {
          together.push_back(s.storeEventoNFCe(*all[at]));
        }
        at += rows;
      }
      batch.commit();
    }
    EXPECT_EQ(together, oneByOne);
    EXPECT_EQ(sortedRows(), expected);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(requests, GetParam() == Backend::Firebird ? (std::vector<size_t>{8}) : (std::vector<size_t>{}));

    // A row the database refuses: nothing of the request stays, nothing is logged, the rows come
    // back to be stored alone, and the batch's transaction goes on.
    storeBefore();
    const size_t logged = env_.entries.size();
    {
      ImportBatch batch(*session_, ImportBatchLimits{});
      EventStore s(BackOffice{*session_, oracle(), prefixo}, env_, &batch);
      RNFCe refused = records[0];
      refused.Serial = std::string(70, 'S');
      EXPECT_EQ(s.storeEventoNFCeTogether({all[0], all[2], &refused, all[3]}), std::nullopt);
      EXPECT_TRUE(s.storeEventoNFCe(*all[0]));
      batch.commit();
    }
    EXPECT_EQ(env_.entries.size(), logged);
    EXPECT_EQ(sortedRows().size(), 2u);
  }
}

// A value that does not fit the column it is compared with (a longer text, a larger number) is
// compared and not found, as its literal is, not refused.
TEST_P(PreparedStatements, ValuesWiderThanTheirColumnsAreComparedNotRefused) {
  session_->execute("create table T_NARROW (S smallint, V varchar(3))");
  session_->commit();
  session_->execute("insert into T_NARROW values (7, 'abc')");
  session_->commit();
  for (const int32_t number : {7, 1000000}) {
    for (const char* text : {"abc", "abcdef"}) {
      SqlStatement check("select count(1) EXISTE from T_NARROW where S = %d and V = %s", oracle());
      check.integer(number).text(text);
      const bool found = number == 7 && std::string(text) == "abc";
      EXPECT_EQ(literalExists(check), found) << number << " " << text;
      EXPECT_EQ(session_->prepared(check.parameterText()).queryInteger(check.parameters()) > 0, found)
          << number << " " << text;
    }
  }
}

// A refused text is not refused for good: once the session forgets its refusals (each cycle, on
// a connection kept across cycles), the text is prepared again and runs. (The stand-in's
// PostgreSQL driver prepares a text only at its first run, so it refuses none when prepared.)
TEST_P(PreparedStatements, RefusalIsForgottenOnceACycle) {
  if (oracle()) GTEST_SKIP() << "the PostgreSQL driver refuses no text at its prepare";
  const std::string text = "select count(1) EXISTE from T_LATER where N = ?";
  try {  // left by an earlier run
    session_->execute("drop table T_LATER");
    session_->commit();
  } catch (const DatabaseError&) {
    session_->rollback();
  }
  EXPECT_THROW(session_->prepared(text).queryInteger({SqlParameter::of(1)}), DatabaseError);
  session_->rollback();
  session_->execute("create table T_LATER (N integer)");
  session_->commit();
  EXPECT_THROW(session_->prepared(text), DatabaseError) << "the refusal is remembered until forgotten";
  session_->forgetRefusedStatements();
  EXPECT_EQ(session_->prepared(text).queryInteger({SqlParameter::of(1)}), 0);
}

// Every value is 32-bit; one that is not is refused before it reaches the server, and says so
// (Oracle's driver has no 64-bit integer type to carry it).
TEST_P(PreparedStatements, IntegerBeyond32BitsIsRefusedAndSaysSo) {
  if (!oracle()) GTEST_SKIP() << "the Firebird client binds 64-bit integers";
  PreparedStatement& check =
      session_->prepared("select count(1) EXISTE from TOFF_EVENTO_SAT where TOFF_NUMERO_CUPOM_PK = ?");
  for (const int64_t value : {int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1, int64_t{1} << 40}) {
    try {
      check.queryInteger({SqlParameter::of(value)});
      ADD_FAILURE() << value << " was bound";
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(value) + " of parameter 1 does not fit a 32-bit integer"),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(check.queryInteger({SqlParameter::of(INT32_MIN)}), 0);
  EXPECT_TRUE(session_->connected());
}

INSTANTIATE_TEST_SUITE_P(, PreparedStatements, ::testing::Values(Backend::Firebird, Backend::Odbc),
                         [](const auto& test) { return test.param == Backend::Firebird ? "Firebird" : "Odbc"; });

}  // namespace
