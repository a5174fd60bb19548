// The set-up shared by the end-to-end import tests: a service folder, an integrator configured
// for one test database on the Firebird server (one per test suite, its tables emptied before each
// test), an import folder, and a second connection that reads back what was stored.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/firebird_session.h"
#include "erp_test_support.h"
#include "support/firebird_test_db.h"

namespace erptest {

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

inline std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ImportTest : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    server_ = server;
    admin_.open(testsupport::adminLogin(server, *db_));
    for (const char* t : {"TOFF_EVENTO_NFCE", "TOFF_EVENTO_SAT", "TFIS_EVENTO_NFCE", "TFIS_EVENTO_SAT",
                          "TOFF_PDV_EVENTOS_WS", "TFIS_PDV_EVENTOS"})
      admin_.execute(std::string("delete from ") + t);
    admin_.commit();
    dm_ = std::make_unique<integrador::TDM_INTEGRADOR>();
    in_ = dir_.path() + "in/";
    std::filesystem::create_directories(in_);
    testsupport::configureFirebird(*dm_, server, db_->path());
    prepareImport(*dm_, in_);
  }

  void TearDown() override {
    dm_.reset();
    admin_.disconnect();
  }

  // Copies a fixture into `folder` (default: the import folder), dated 17 May 2024.
  std::string stage(const std::string& fixtureName, const std::string& name = "", std::string folder = "") {
    if (folder.empty()) folder = in_;
    const std::string target =
        folder + (name.empty() ? std::filesystem::path(fixtureName).filename().string() : name);
    testsupport::writeFile(target, testsupport::readFile(fixture(fixtureName)));
    setLocalTime(target, 2024, 5, 17);
    return target;
  }
  std::string stageText(const std::string& name, const std::string& text) {
    testsupport::writeFile(in_ + name, text);
    setLocalTime(in_ + name, 2024, 5, 17);
    return in_ + name;
  }

  // Rows of an event table (TOFF_EVENTO_NFCE by default) matching `where`.
  int32_t count(const std::string& where = "", const std::string& table = "TOFF_EVENTO_NFCE") {
    const auto q = admin_.openQuery("select count(1) N from " + table + " " + where);
    return q->asInteger("N");
  }
  std::vector<int32_t> storedNumbers(const std::string& table = "TOFF_EVENTO_NFCE") {
    const std::string prefix = table.substr(0, 5);
    std::vector<int32_t> numbers;
    for (auto q = admin_.openQuery("select " + prefix + "NUMERO_NOTA_PK N from " + table + " order by 1"); !q->eof();
         q->next())
      numbers.push_back(q->asInteger("N"));
    return numbers;
  }
  std::vector<std::string> log() const { return dir_.logMessages(); }
  bool logged(const std::string& message) const { return contains(log(), message); }

  testsupport::FirebirdServer server_;
  testsupport::ServiceDir dir_;
  integrador::FirebirdSession admin_;
  std::unique_ptr<integrador::TDM_INTEGRADOR> dm_;
  std::string in_;
};

}  // namespace erptest
