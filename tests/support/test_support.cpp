#include "support/test_support.h"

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
#include "platform/random.h"
#include "platform/tcp_connect.h"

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
  // A name no other test process takes: created anew, or another one tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    integrador::platform::fillRandom(random, sizeof random);
    std::string name = "integrador-test-";
    for (const unsigned char octet : random) {
      name += "0123456789abcdef"[octet >> 4];
      name += "0123456789abcdef"[octet & 15];
    }
    const fs::path folder = fs::temp_directory_path() / name;
    std::error_code error;
    if (fs::create_directory(folder, error)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
      path_ = folder.string() + "/";
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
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

// Paths are UTF-8, as the program's own: a path made from them is told so (on Windows a narrow
// path would be read in the ANSI code page).
static fs::path utf8Path(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(utf8Path(path).parent_path());
  std::ofstream out(utf8Path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(utf8Path(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return fs::exists(utf8Path(path)); }

std::string sourceDir() { return INTEGRADOR_SOURCE_DIR; }
std::string binDir() { return INTEGRADOR_BIN_DIR; }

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
  try {
    return integrador::platform::TcpConnection::connect(host, port, 3000).open();
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
