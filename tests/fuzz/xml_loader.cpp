// An import file of any content through loadXMLFile (the loader and the flattening), the tag
// readers on every path the document holds, and every document reader with the event store's
// statements behind them.
//
// The readers that query the back-office database (readEventoNFCe, readCFeCanc, and the voiding
// readers through getPDVEvento) and the event store run against an in-memory Oracle session:
// BD=ORACLE, with both table prefixes. Each select gives one row of plausible values, so every
// reader goes all the way. Not covered here: the Firebird rendering of the same statements (the
// Firebird session is a concrete libfbclient connection) and the database's own answers.
//
// Properties, besides the sanitizers: a failed load leaves the integrator as it was; every tag
// and attribute line reads back through the readers; a date read from a document exists (years 1
// to 9999, a real day, a real time of day); the readers fail only with conversion errors; every
// statement sent keeps the shape of the same statement for an empty document (whatever a
// document holds stays inside its literals) and carries the key it was asked with.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/conversions.h"
#include "database/oracle_session.h"
#include "database/sql_dialect.h"
#include "fuzz_support.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "common/app_path.h"

namespace {

using namespace integrador;

class OneRow final : public Query {
 public:
  bool eof() const override { return done_; }
  void next() override { done_ = true; }
  int32_t asInteger(std::string_view column) const override {
    if (done_) return 0;
    if (column == "EXISTE") return 0;
    if (column.find("STATUS_SEFAZ") != std::string_view::npos) return 100;
    return 1;
  }
  std::string asString(std::string_view) const override { return done_ ? "" : "PDV-SERIAL-000000001"; }
  TDateTime asDateTime(std::string_view) const override { return done_ ? TDateTime{} : makeDate(2024, 3, 5); }

 private:
  bool done_ = false;
};

class MemoryDatabase final : public OracleSession {
 public:
  void logon(const OracleLogon&) override {}
  bool connected() const override { return true; }
  void disconnect() noexcept override {}
  std::unique_ptr<Query> openQuery(const std::string& sql, const std::vector<SqlParameter>& values) override {
    if (!values.empty()) bound.emplace_back(statements.size(), values);
    statements.push_back(sql);
    return std::make_unique<OneRow>();
  }
  void execute(const std::string& sql) override { statements.push_back(sql); }
  void commit() override {}
  void rollback() override {}
  bool inTransaction() const override { return false; }
  // A prepared statement's text holds markers, not values: each run records that text.
  PreparedStatement& prepared(const std::string& sql) override {
    prepared_.sql = sql;
    return prepared_;
  }

  std::vector<std::string> statements;
  std::vector<std::pair<size_t, std::vector<SqlParameter>>> bound;  // a statement's index, its values

 private:
  struct Recorded final : PreparedStatement {
    explicit Recorded(std::vector<std::string>& into) : runs(into) {}
    void execute(const std::vector<SqlParameter>&) override { runs.push_back(sql); }
    int64_t queryInteger(const std::vector<SqlParameter>&) override {
      runs.push_back(sql);
      return 0;
    }
    int64_t executeReturningInteger(const std::vector<SqlParameter>&) override {
      runs.push_back(sql);
      return 0;
    }
    std::vector<std::string>& runs;
    std::string sql;
  };
  Recorded prepared_{statements};
};

// The statement with every literal and the keyword null as "?" and every integer as "N": what
// stays when the values are taken out. An unterminated literal gives a shape no template has.
std::string shapeOf(const std::string& sql) {
  std::string shape;
  const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'') {
      for (++i;; ++i) {
        if (i >= sql.size()) return shape + "<unterminated literal>";
        if (sql[i] == '\'') {
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            ++i;
            continue;
          }
          ++i;
          break;
        }
      }
      shape += '?';
    } else if ((std::isdigit(static_cast<unsigned char>(c)) ||
                (c == '-' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) &&
               (i == 0 || !isWord(sql[i - 1]))) {
      ++i;
      while (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
      shape += 'N';
    } else if (isWord(c)) {
      const size_t start = i;
      while (i < sql.size() && isWord(sql[i])) ++i;
      std::string word = sql.substr(start, i - start);
      for (char& w : word) w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
      shape += word == "null" ? "?" : sql.substr(start, i - start);
    } else {
      shape += c;
      ++i;
    }
  }
  return shape;
}

bool isValidDateTime(const TDateTime& d) {
  return d.year >= 1 && d.year <= 9999 && isValidDate(d.year, d.month, d.day) && d.hour >= 0 && d.hour < 24 &&
         d.minute >= 0 && d.minute < 60 && d.second >= 0 && d.second < 60 && d.millisecond >= 0 &&
         d.millisecond < 1000;
}

std::string describe(const TDateTime& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + " " +
         std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" + std::to_string(d.second);
}

void checkRecord(const RNFCe& r) {
  FUZZ_CHECK(isValidDateTime(r.Data), "Data " + describe(r.Data));
  FUZZ_CHECK(isValidDateTime(r.ProtocoloTime), "ProtocoloTime " + describe(r.ProtocoloTime));
}

void checkRecord(const RCFe& r) { FUZZ_CHECK(isValidDateTime(r.Data), "Data " + describe(r.Data)); }

// A reader may refuse a document only with a conversion error (EConvertError, or the voiding
// interval's own runtime_error); anything else escapes and ends the run as a finding.
template <typename F>
bool runReader(F&& reader) {
  try {
    reader();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

constexpr const char* kShortInutName = "retorno_inut.xml";
constexpr const char* kLongInutName =
    "ID35191234567800019065001000000101000000101_00120003PDV-SERIAL-000000001_inut.xml";
constexpr const char* kShortIntervalName = "procInutNFe.xml";
constexpr const char* kLongIntervalName = "00120003PDV-SERIAL-000000001_procInutNFe.xml";

// Each entry of a voided interval costs the same work; past this many the target skips the
// reader (the limit check of larger intervals still runs, being cheap).
constexpr int64_t kIntervalEntriesChecked = 1000;

// Every reader and the event store on the document loaded in `dm`, as the import would run them.
void runReaders(TDM_INTEGRADOR& dm, MemoryDatabase& db) {
  RNFCe nfce;
  if (runReader([&] { dm.readNFCe(nfce); })) {
    checkRecord(nfce);
    runReader([&] { dm.existsEventoNFCe(nfce); dm.insertEventoNFCe(nfce); });
  }

  RNFCe event;
  const size_t before = db.statements.size();
  const bool eventRead = runReader([&] { dm.readEventoNFCe(event); });
  const bool keyBound = !db.bound.empty() && db.bound.back().first == before && !db.bound.back().second.empty() &&
                        db.bound.back().second.front().text == event.Chave;
  FUZZ_CHECK(db.statements.size() > before && keyBound,
             "the event's query does not carry its key " + event.Chave + ": " +
                 (db.statements.size() > before ? db.statements[before] : std::string("(none)")));
  if (eventRead) {
    checkRecord(event);
    runReader([&] { dm.insertEventoNFCe(event); });
  }

  for (const char* name : {kShortInutName, kLongInutName}) {
    RNFCe voided;
    if (runReader([&] { dm.readInutNFe(voided, name); })) {
      checkRecord(voided);
      runReader([&] { dm.insertEventoNFCe(voided); });
    }
  }

  int64_t count = 0;
  if (runReader([&] {
        count = int64_t{dm.getIntFromTag("retInutNFe.infInut.nNFFin")} - dm.getIntFromTag("retInutNFe.infInut.nNFIni") + 1;
      }) &&
      count <= kIntervalEntriesChecked) {
    for (const char* name : {kShortIntervalName, kLongIntervalName}) {
      ArNFCe entries;
      if (runReader([&] { dm.readInutNFeIntervalo(entries, name); })) {
        FUZZ_CHECK(static_cast<int64_t>(entries.size()) == count, "interval of " + std::to_string(count) +
                                                                      " numbers gave " + std::to_string(entries.size()));
        for (const RNFCe& entry : entries) {
          checkRecord(entry);
          if (entry.Status == 102) runReader([&] { dm.insertEventoNFCe(entry); });
        }
      }
    }
  }

  RCFe sale;
  if (runReader([&] { dm.readCFe(sale); })) {
    checkRecord(sale);
    runReader([&] { dm.existsEventoSAT(sale); dm.insertEventoSAT(sale); });
  }
  RCFe cancellation;
  if (runReader([&] { dm.readCFeCanc(cancellation); })) {
    checkRecord(cancellation);
    runReader([&] { dm.insertEventoSAT(cancellation); });
  }
}

// The shapes of every statement the readers and the store send, from an integrator with no
// document loaded (every tag empty) and empty records, for one table prefix.
std::set<std::string> referenceShapes(int prefix) {
  TDM_INTEGRADOR dm;
  auto owned = std::make_unique<MemoryDatabase>();
  MemoryDatabase& db = *owned;
  dm.DBSRV = std::move(owned);
  dm.FParametroSistema.BD = "ORACLE";
  dm.FParametroSistema.OraclePrefixo = prefix;
  RNFCe nfce;
  RCFe cfe;
  runReader([&] { dm.readEventoNFCe(nfce); });
  runReader([&] { dm.readCFeCanc(cfe); });
  dm.getPDVEvento("", TDateTime{}, 0, 0);
  dm.existsEventoNFCe(RNFCe{});
  dm.insertEventoNFCe(RNFCe{});
  dm.existsEventoSAT(RCFe{});
  dm.insertEventoSAT(RCFe{});
  std::set<std::string> shapes;
  for (const auto& sql : db.statements) shapes.insert(shapeOf(sql));
  return shapes;
}

std::map<int, std::set<std::string>> g_shapes;
std::string g_documentPath;

void writeDocument(const uint8_t* data, size_t size) {
  const int fd = ::open(g_documentPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0, "cannot write " + g_documentPath);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    FUZZ_CHECK(n > 0, "cannot write " + g_documentPath);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void checkTagReaders(const TDM_INTEGRADOR& dm) {
  std::set<std::string> seen;
  for (const std::string& line : dm.FTags) {
    const size_t eq = line.find('=');
    FUZZ_CHECK(eq != std::string::npos && eq > 0, "tag line without a path: " + line);
    const std::string path = line.substr(0, eq);
    std::string key = path;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!seen.insert(key).second) continue;  // readers give the first line of a path
    if (seen.size() > 64) break;
    const std::string value = line.substr(eq + 1);
    FUZZ_CHECK(dm.getStrFromTag(path) == value, "getStrFromTag(" + path + ")");
    const auto all = dm.getArrayFromTag(path);
    FUZZ_CHECK(!all.empty() && all.front() == value, "getArrayFromTag(" + path + ")");
    try {
      (void)dm.getIntFromTag(path);
    } catch (const EConvertError&) {
    }
    try {
      const TDateTime d = dm.getDateFromTag(path);
      FUZZ_CHECK(isValidDateTime(d) && d.hour == 0 && d.minute == 0 && d.second == 0,
                 "getDateFromTag(" + path + ") of \"" + value + "\" gave " + describe(d));
    } catch (const EConvertError&) {
    }
    try {
      const TDateTime d = dm.getDateTimeFromTag(path);
      FUZZ_CHECK(isValidDateTime(d), "getDateTimeFromTag(" + path + ") of \"" + value + "\" gave " + describe(d));
    } catch (const EConvertError&) {
    }
    (void)dm.getTimeFromTag(path);
  }
  seen.clear();
  for (const std::string& line : dm.FAtts) {
    const size_t eq = line.find('=');
    FUZZ_CHECK(eq != std::string::npos && eq > 0, "attribute line without a path: " + line);
    const std::string path = line.substr(0, eq);
    std::string key = path;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!seen.insert(key).second) continue;
    if (seen.size() > 64) break;
    FUZZ_CHECK(dm.getStrFromAtt(path) == line.substr(eq + 1), "getStrFromAtt(" + path + ")");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The integrator keeps its daily log below the application folder: the temporary one.
  setAppPath(fuzzsupport::tempFolder());
  g_documentPath = fuzzsupport::tempFolder() + "documento_env.xml";
  for (int prefix : {0, 1}) g_shapes[prefix] = referenceShapes(prefix);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeDocument(data, size);
  TDM_INTEGRADOR dm;
  auto owned = std::make_unique<MemoryDatabase>();
  MemoryDatabase& db = *owned;
  dm.DBSRV = std::move(owned);
  dm.FParametroSistema.BD = "ORACLE";

  // What a failed load must leave as it was: the lists of the document loaded before.
  dm.FTags = {"previous=1"};
  dm.FAtts = {"previous.a=1"};
  if (!dm.loadXMLFile(g_documentPath)) {
    FUZZ_CHECK(dm.FTags == std::vector<std::string>{"previous=1"} &&
                   dm.FAtts == std::vector<std::string>{"previous.a=1"},
               "a failed load changed the lists of the previous document");
  } else {
    checkTagReaders(dm);
    for (int prefix : {0, 1}) {
      dm.FParametroSistema.OraclePrefixo = prefix;
      db.statements.clear();
      runReaders(dm, db);
      for (const auto& sql : db.statements)
        FUZZ_CHECK(g_shapes[prefix].count(shapeOf(sql)) == 1, "statement of an unknown shape: " + sql);
    }
  }

  static unsigned runs = 0;
  if (++runs % 1024 == 0) fuzzsupport::emptyFolder(fuzzsupport::tempFolder() + "Log/");
  return 0;
}
