#include "support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/app_path.h"
#include "database/firebird_engine.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// After the last test of a program, the Firebird client library (and an embedded engine a test
// opened in this process) is shut down, as the service does before it exits: its threads are
// gone before exit() and the leak checker's look at the process.
class FirebirdShutdown : public ::testing::Environment {
 public:
  void TearDown() override { integrador::shutdownFirebird(); }
};
[[maybe_unused]] ::testing::Environment* const kFirebirdShutdown =
    ::testing::AddGlobalTestEnvironment(new FirebirdShutdown);

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "integrador-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ServiceDir::ServiceDir() {
  fs::create_directory(path() + "Log");
  integrador::setAppPath(path());
}

ServiceDir::~ServiceDir() { integrador::setAppPath(""); }

std::string ServiceDir::logBytes() const {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path() + "Log", ec)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) all += readFile(f);
  return all;
}

std::vector<std::string> ServiceDir::logMessages() const {
  const std::string text = integrador::cp1252ToUtf8(logBytes());
  const std::string sep = std::string(100, '=') + "\r\n";
  std::vector<std::string> messages;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find(sep, pos);
    if (end == std::string::npos) break;
    const std::string entry = text.substr(pos, end - pos);
    const size_t m = entry.find("\r\nMensagem: ");
    if (m != std::string::npos) {
      std::string msg = entry.substr(m + 12);
      if (msg.size() >= 2 && msg.compare(msg.size() - 2, 2, "\r\n") == 0) msg.resize(msg.size() - 2);
      messages.push_back(msg);
    }
    pos = end + sep.size();
  }
  return messages;
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return fs::exists(path); }

std::string env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool portAnswers(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &addr.sin_addr) == 1 &&
                  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);  // never listened: connections to it are refused
  return port;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
