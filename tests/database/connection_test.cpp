// Connecting to the back office: the probe, the Firebird open on the real server and on the
// embedded engine, the log lines, and the choice of database by BD.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "database/connection.h"
#include "database/tcp_probe.h"
#include "fixture.h"

using namespace integrador;
using testsupport::FirebirdServer;
using testsupport::FirebirdTestDatabase;
using Clock = std::chrono::steady_clock;

namespace {

// A TCP port on 127.0.0.1 that accepts connections into its backlog and never answers. With a
// backlog of 0 and one connection queued, further connection attempts get no answer at all.
class SilentPort {
 public:
  explicit SilentPort(int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, backlog);
  }
  ~SilentPort() {
    if (filler_ >= 0) ::close(filler_);
    ::close(fd_);
  }
  int port() const { return port_; }
  void fillBacklog() {
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }

 private:
  int fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// A port nobody listens on.
int closedPort() {
  SilentPort p(1);
  return p.port();
}

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

class Connection : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    server_ = server;
    integ_ = std::make_unique<TDM_INTEGRADOR>();
    dbtest::configureFirebird(*integ_, server, db_->path());
  }
  void TearDown() override { integ_.reset(); }

  int32_t attachmentId() {
    const auto q = integ_->DBSRVFB->openQuery("select current_connection N from rdb$database");
    return q->asInteger("N");
  }

  FirebirdServer server_;
  testsupport::ServiceDir dir_;
  std::unique_ptr<TDM_INTEGRADOR> integ_;
};


TEST_F(Connection, EachCallProbesAndReopens) {
  ASSERT_TRUE(integ_->connectFirebird());
  const int32_t first = attachmentId();
  ASSERT_TRUE(integ_->connectFirebird());
  EXPECT_NE(attachmentId(), first);
  const std::string host = "connect -> Servidor Respondeu: " + server_.host;
  EXPECT_EQ(dir_.logMessages(), (std::vector<std::string>{host, "clsRemoteConnection -> connected", host,
                                                         "clsRemoteConnection -> connected"}));
  integ_->closeConnections();
  EXPECT_FALSE(integ_->DBSRVFB->connected());
}

TEST_F(Connection, AnyBdButExactOracleMeansFirebird) {
  for (const char* bd : {"FIREBIRD", "firebird", "", "oracle", "Oracle", "ORACLE "}) {
    integ_->FParametroSistema.BD = bd;
    EXPECT_TRUE(integ_->connectDatabase()) << bd;
    EXPECT_TRUE(integ_->DBSRVFB->connected()) << bd;
  }
}

TEST_F(Connection, UnreachableHostFailsQuietly) {
  for (const char* host : {"127.0.0.1", ""}) {
    integ_->FParametroSistema.IPServidorTirvel = host;
    integ_->FParametroSistema.FirebirdPorta = closedPort();
    const auto t0 = Clock::now();
    EXPECT_FALSE(integ_->connectFirebird()) << host;
    EXPECT_LT(secondsSince(t0), 3.5);
  }
  EXPECT_TRUE(dir_.logMessages().empty());
}

TEST_F(Connection, SilentPortEndsAtTheProbeTimeout) {
  SilentPort silent(0);
  silent.fillBacklog();
  integ_->FParametroSistema.IPServidorTirvel = "127.0.0.1";
  integ_->FParametroSistema.FirebirdPorta = silent.port();
  const auto t0 = Clock::now();
  EXPECT_FALSE(integ_->connectFirebird());
  const double took = secondsSince(t0);
  EXPECT_GE(took, 2.5);
  EXPECT_LT(took, 6.0);
  EXPECT_TRUE(dir_.logMessages().empty());
}

// Why a probe failed, as --check and the import's line beside "Não conectou no DBSRV" say it: a
// refusal is told from a time-out, and an empty or unknown host is named as such.
TEST(ProbeFailure, RefusalTimeOutAndUnknownHostAreToldApart) {
  SilentPort silent(0);
  silent.fillBacklog();
  const int closed = closedPort();
  struct Case {
    std::string host;
    int port;
    platform::ConnectFailure failure;
    std::string text;  // how unreachableText begins
  } cases[] = {
      {"127.0.0.1", closed, platform::ConnectFailure::Refused,
       "127.0.0.1 port " + std::to_string(closed) + " refused the connection: nothing listens on that port"},
      {"127.0.0.1", silent.port(), platform::ConnectFailure::TimedOut,
       "no answer from 127.0.0.1 port " + std::to_string(silent.port()) + " within 1 s"},
      {"", closed, platform::ConnectFailure::HostNotFound, "no host to connect to (the host setting is empty)"},
      {"nao-existe.invalid", closed, platform::ConnectFailure::HostNotFound, "Host not found: nao-existe.invalid ("},
  };
  for (const Case& c : cases) {
    TcpProbe probe;
    EXPECT_THROW(probe.connect(c.host, c.port, 1000), platform::ConnectError) << c.text;
    ASSERT_TRUE(probe.lastError()) << c.text;
    EXPECT_EQ(probe.lastError()->failure(), c.failure) << c.text;
    const std::string text = unreachableText(*probe.lastError(), c.host, c.port, 1000);
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  }
}

// A server that takes the connection and never speaks: the probe passes, the open gives up at
// its own time-out with the error line instead of hanging.
TEST_F(Connection, ServerThatNeverAnswersEndsWithTheErrorLine) {
  SilentPort silent(16);
  integ_->FParametroSistema.IPServidorTirvel = "127.0.0.1";
  integ_->FParametroSistema.FirebirdPorta = silent.port();
  const auto t0 = Clock::now();
  EXPECT_FALSE(integ_->connectFirebird());
  EXPECT_LT(secondsSince(t0), 10.0);
  const auto log = dir_.logMessages();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "connect -> Servidor Respondeu: 127.0.0.1");
  EXPECT_EQ(log[1], "clsRemoteConnection -> connected");
  EXPECT_EQ(log[2].rfind("Erro ao tentar conectar em: 127.0.0.1/" + std::to_string(silent.port()) + ":" +
                             db_->path() + "\r\nMensagem de Erro: ",
                         0),
            0u)
      << log[2];
}

TEST_F(Connection, RefusedLoginLogsWithoutThePassword) {
  const std::string secret = "Wr0ng-S3cret-xyz";
  integ_->FParametroSistema.FirebirdSenha = secret;
  EXPECT_FALSE(integ_->connectFirebird());
  EXPECT_FALSE(integ_->DBSRVFB->connected());
  const auto log = dir_.logMessages();
  ASSERT_EQ(log.size(), 3u);
  // The logged address names the port only when it is not Firebird's default 3050.
  const std::string address =
      server_.host + (server_.port != 3050 ? "/" + std::to_string(server_.port) : std::string()) + ":";
  EXPECT_EQ(log[2], "Erro ao tentar conectar em: " + address + db_->path() +
                        "\r\nMensagem de Erro: Your user name and password are not defined. Ask your database "
                        "administrator to set up a Firebird login.");
  EXPECT_FALSE(contains(dir_.logBytes(), secret));

  integ_->FParametroSistema.FirebirdSenha = server_.password;
  integ_->FParametroSistema.FirebirdBanco = server_.dbdir + "/no-such-file.gdb";
  EXPECT_FALSE(integ_->connectFirebird());
  EXPECT_TRUE(contains(dir_.logMessages().back(), "Erro ao tentar conectar em: " + address +
                                                      server_.dbdir + "/no-such-file.gdb\r\nMensagem de Erro: "));
  EXPECT_FALSE(contains(dir_.logBytes(), server_.password));
}

TEST_F(Connection, OracleWithoutItsDriverFailsWithAClearLine) {
  integ_->FParametroSistema.BD = "ORACLE";
  integ_->FParametroSistema.OracleHost = "orahost";
  integ_->FParametroSistema.OraclePort = "1521";
  integ_->FParametroSistema.OracleInstance = "XE";
  integ_->FParametroSistema.OracleSenha = "Or4-secret";
  EXPECT_FALSE(integ_->connectDatabase());
  const auto log = dir_.logMessages();
  ASSERT_EQ(log.size(), 1u);
  // The default template names Oracle's own ODBC driver, which this machine lacks.
  EXPECT_EQ(log[0].rfind("Erro ao tentar conectar em: orahost:1521:XE\r\nMensagem de Erro: ", 0), 0u) << log[0];
  EXPECT_TRUE(contains(log[0], "[unixODBC][Driver Manager]")) << log[0];
  EXPECT_FALSE(contains(dir_.logBytes(), "Or4-secret"));
  EXPECT_FALSE(integ_->DBSRVFB->connected());
}

// The units query runs on Oracle only: with a reachable Firebird and no Oracle session its error
// is logged and the list is empty; an unreachable database gives an empty list with no such line.
TEST_F(Connection, UnitsQueryWithoutTheOracleSessionIsLoggedAndGivesNoList) {
  EXPECT_EQ(integ_->loadUnitCNPJs(), "");
  auto log = dir_.logMessages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Erro ao carregar as unidades: ODBC session is not connected");
  integ_->FParametroSistema.FirebirdPorta = closedPort();
  const size_t before = dir_.logMessages().size();
  EXPECT_EQ(integ_->loadUnitCNPJs(), "");
  EXPECT_EQ(dir_.logMessages().size(), before);
}

// A Firebird back office without the DF-e step starts: the failed units query is one log line
// between the Part's own lines, and the reader goes on.
TEST_F(Connection, StartGoesOnWhenTheUnitsQueryFails) {
  const std::string ini = "[Params]\r\nImportaXMLAtivo=0\r\nIPServidorTirvel=" + server_.host +
                          "\r\n[Firebird]\r\nBanco=" + db_->path() + "\r\nUsuario=" + server_.user +
                          "\r\nSenha=" + server_.password + "\r\nPorta=" + std::to_string(server_.port) + "\r\n";
  testsupport::writeFile(dir_.path() + "Parametros.ini", ini);
  EXPECT_NO_THROW(integ_->readParameters(false));
  EXPECT_EQ(integ_->FParametroSistema.DfeListaCNPJ, "");
  auto log = dir_.logMessages();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "Erro ao carregar as unidades: ODBC session is not connected");
  EXPECT_EQ(log[log.size() - 2], "Lista de Cnpjs disponíveis na base: ");

  testsupport::writeFile(dir_.path() + "Parametros.ini",
                         "[Params]\r\nIPServidorTirvel=127.0.0.1\r\n[Firebird]\r\nPorta=" +
                             std::to_string(closedPort()) + "\r\n");
  TDM_INTEGRADOR other;
  EXPECT_NO_THROW(other.readParameters(false));
  EXPECT_EQ(other.FParametroSistema.DfeListaCNPJ, "");
  log = dir_.logMessages();
  EXPECT_EQ(log[log.size() - 2], "Lista de Cnpjs disponíveis na base: ");
}

TEST(EmbeddedFirebird, OpensALocalFileWithoutServerOrProbe) {
  testsupport::TempDir files;
  const std::string path = files.path() + "dbsrv.gdb";
  testsupport::createEmbeddedDatabase(path);
  testsupport::ServiceDir dir;
  TDM_INTEGRADOR integ;
  auto& p = integ.FParametroSistema;
  p.BD = "FIREBIRD";
  p.FirebirdEmbarcado = 1;
  p.FirebirdBanco = path;
  p.IPServidorTirvel = "";  // no server anywhere
  p.FirebirdPorta = closedPort();

  ASSERT_TRUE(integ.connectDatabase());
  RNFCe n;
  n.Serial = "EMB'1";
  n.Numero = 1;
  n.Status = 100;
  n.Data = makeDate(2024, 3, 5);
  integ.insertEventoNFCe(n);
  EXPECT_TRUE(integ.existsEventoNFCe(n));
  ASSERT_TRUE(integ.connectDatabase());  // reopened
  EXPECT_TRUE(integ.existsEventoNFCe(n));
  integ.closeConnections();
  EXPECT_TRUE(dir.logMessages().empty());

  p.FirebirdBanco = files.path() + "missing.gdb";
  EXPECT_FALSE(integ.connectFirebird());
  const auto log = dir.logMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Erro ao tentar conectar em: " + files.path() + "missing.gdb\r\nMensagem de Erro: ", 0),
            0u)
      << log[0];
}

}  // namespace

namespace {

// A session that says it is connected but whose every statement fails, as one whose link died
// without the driver noticing.
class DeadLinkSession final : public Session {
 public:
  bool connected() const override { return !closed; }
  void disconnect() noexcept override { closed = true; }
  std::unique_ptr<Query> openQuery(const std::string&, const std::vector<SqlParameter>&) override {
    throw DatabaseError("link gone");
  }
  void execute(const std::string&) override { throw DatabaseError("link gone"); }
  void commit() override {}
  void rollback() override {}
  bool inTransaction() const override { return false; }
  PreparedStatement& prepared(const std::string&) override { throw DatabaseError("link gone"); }
  bool closed = false;
};

// A connection judged lost is closed, so the next cycle connects again instead of reusing it.
TEST(ConnectionLost, ClosesTheSessionItJudgesLost) {
  for (const bool oracle : {false, true}) {
    DeadLinkSession session;
    EXPECT_TRUE(connectionLost(session, oracle));
    EXPECT_TRUE(session.closed) << oracle;
    EXPECT_FALSE(session.connected());
  }
}

}  // namespace
