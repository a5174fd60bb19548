#include "end_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "database/firebird_session.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace endstate {

int trials(const char* variable, int fallback) {
  const std::string v = testsupport::env(variable, std::to_string(fallback));
  return std::max(1, std::atoi(v.c_str()));
}

unsigned seed(const char* seedVariable) {
  const std::string v = testsupport::env(seedVariable, "20261213");
  return static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
}

std::string nfce(int number) {
  std::string text = readFile(testsupport::sourceDir() + "/tests/erpimport/fixtures/nfce/nfce400-autorizada_env.xml");
  const std::string from = "<nNF>1234</nNF>";
  text.replace(text.find(from), from.size(), "<nNF>" + std::to_string(number) + "</nNF>");
  return text;
}

void setDate(const std::string& path) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 4;
  t.tm_mday = 17;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  const timespec when{std::mktime(&t), 0};
  const timespec times[2] = {when, when};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

Documents nfceFiles(const std::string& folder, int count, int first) {
  Documents documents;
  for (int i = 0; i < count; ++i) {
    const std::string name = "nfce" + std::to_string(first + i) + "_env.xml";
    documents.contents[name] = nfce(first + i);
    testsupport::writeFile(folder + name, documents.contents[name]);
    setDate(folder + name);
    documents.places[name] = {"202405/17", "ExpFiscal"};
  }
  return documents;
}

Documents queuedAtConcentrator(standin::ConcentratorStandIn& concentrator, int count) {
  Documents documents;
  for (int i = 0; i < count; ++i) {
    const std::string name = "nfce" + std::to_string(2000 + i) + "_env.xml";
    const std::string text = "<nfeProc>\r\n" + std::string(2000 + 97 * i, 'e') + "\r\n</nfeProc>\r\n";
    concentrator.enqueue({name, text, "ID-" + std::to_string(i), false});
    documents.contents[name] = text;
    documents.places[name] = {""};
  }
  return documents;
}

Documents pendingAtTaxReceipt(standin::TaxReceiptStandIn& taxReceipt, const std::string& cnpj, int count) {
  Documents documents;
  for (int i = 0; i < count; ++i) {
    const std::string index = "IDX" + std::to_string(3000 + i);
    const std::string text = "<nfeProc>" + std::string(2000 + 97 * i, 'd') + "</nfeProc>";
    taxReceipt.addPending(standin::dfeDocument(cnpj, index, "0", text));
    documents.contents[index + "_env.xml"] = text + "\r\n";
    documents.places[index + "_env.xml"] = {""};
  }
  return documents;
}

std::string importSettings(const std::string& in, const testsupport::FirebirdServer& server,
                           const testsupport::FirebirdTestDatabase& db) {
  return "[Params]\r\nImportaXMLAtivo=1\r\nPathRetornoERP=" + in + "\r\nIPServidorTirvel=" + server.host +
         "\r\n[Firebird]\r\nBanco=" + db.path() + "\r\nUsuario=" + server.user + "\r\nSenha=" + server.password +
         "\r\nPorta=" + std::to_string(server.port) + "\r\n[TIRdfe]\r\nListaCNPJ=1\r\n";
}

std::string eFormsSettings(const std::string& in, const std::string& endpoint, const std::string& extra) {
  return "[Params]\r\nImportaXMLAtivo=0\r\nPathRetornoERP=" + in + "\r\n[NDD]\r\nDownloadXMLAtivo=1\r\n" + extra +
         "Url=" + endpoint + "\r\n[TIRdfe]\r\nListaCNPJ=1\r\n";
}

std::string dfeSettings(const std::string& in, const std::string& cnpj, const std::string& url) {
  return "[Params]\r\nImportaXMLAtivo=0\r\nPathRetornoERP=" + in + "\r\n[TIRdfe]\r\nDownloadXMLAtivo=1\r\nListaCNPJ=" +
         cnpj + "\r\nUrl=" + url + "\r\n";
}

StoredRows storedNfceRows(const testsupport::FirebirdServer& server, const testsupport::FirebirdTestDatabase& db) {
  integrador::FirebirdSession admin;
  admin.open(testsupport::adminLogin(server, db));
  const auto q = admin.openQuery("select count(1) N, count(distinct TOFF_NUMERO_NOTA_PK) D from TOFF_EVENTO_NFCE");
  return {q->asInteger("N"), q->asInteger("D")};
}

void deleteNfceRows(const testsupport::FirebirdServer& server, const testsupport::FirebirdTestDatabase& db) {
  integrador::FirebirdSession admin;
  admin.open(testsupport::adminLogin(server, db));
  admin.execute("delete from TOFF_EVENTO_NFCE");
  admin.commit();
}

std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = readFile(e.path().string());
  return files;
}

void checkEndState(const std::string& label, const std::string& folder,
                   const std::map<std::string, std::vector<std::string>>& expectedPlaces,
                   const std::map<std::string, std::string>& contents) {
  const auto files = filesBelow(folder);
  std::map<std::string, int> seen;
  std::map<std::string, int> copies;  // by name
  for (const auto& [path, bytes] : files) {
    const std::string name = fs::path(path).filename().string();
    ++copies[name];
    EXPECT_FALSE(name.ends_with(".part")) << label << ": temporary left: " << path;
    EXPECT_FALSE(bytes.empty()) << label << ": empty file: " << path;
    const auto want = contents.find(name);
    if (want == contents.end()) {
      ADD_FAILURE() << label << ": unexpected file " << path;
      continue;
    }
    EXPECT_EQ(bytes, want->second) << label << ": incomplete or altered " << path;
    ++seen[path];
  }
  for (const auto& [name, places] : expectedPlaces) {
    for (const auto& place : places) {
      const std::string path = place.empty() ? name : place + "/" + name;
      EXPECT_EQ(seen[path], 1) << label << ": " << path << " is missing";
    }
    // Exactly where expected: the same name nowhere else.
    EXPECT_EQ(copies[name], static_cast<int>(places.size())) << label << ": " << name << " is in " << copies[name]
                                                             << " places";
  }
}

void checkNoPartialFile(const std::string& label, const std::string& folder,
                        const std::map<std::string, std::string>& contents) {
  for (const auto& [path, bytes] : filesBelow(folder)) {
    const auto want = contents.find(fs::path(path).filename().string());
    if (want != contents.end()) {
      EXPECT_EQ(bytes, want->second) << label << ": partial file under its final name: " << path;
    }
  }
}

}  // namespace endstate
