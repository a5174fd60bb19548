// Helpers of the import tests: fixture paths, an integrator in a fresh service folder, file times.
#pragma once


#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "integrator/TDM_INTEGRADOR.h"
#include "platform/file_system.h"
#include "support/test_env.h"
#include "support/test_support.h"

namespace erptest {

inline std::string fixture(const std::string& relative) {
  return testsupport::sourceDir() + "/tests/erpimport/fixtures/" + relative;
}

// The row of the authorised sample NFC-e, fixtures/nfce/nfce400-autorizada_env.xml: what its
// reader fills and what the import stores.
inline integrador::RNFCe authorisedSampleRow() {
  integrador::RNFCe r;
  r.Unidade = 12;
  r.Serial = "PDV0001";
  r.Serie = 1;
  r.Numero = 1234;
  r.Status = 100;
  r.Protocolo = "135190000123456";
  r.ProtocoloTime = integrador::makeDateTime(2019, 5, 14, 10, 20, 35);
  r.Chave = "35190512345678000190650010000012341123456784";
  r.CodigoUF = 35;
  r.Mes = 5;
  r.Ano = 19;
  r.Modelo = 65;
  r.Digito = 4;
  r.Aleatorio = 12345678;
  r.Versao = "4.00";
  r.Caixa = 3;
  r.Data = integrador::makeDate(2019, 5, 14);
  r.Justificativa = "";
  r.Motivo = "Autorizado o uso da NF-e";
  r.Hora = "10:20:30";
  r.Coo = 12345678;
  return r;
}

// An integrator living in its own service folder (log under dir.path() + "Log/"), with a test
// environment whose clock a test may set.
struct Integrator {
  testsupport::ServiceDir dir;
  testsupport::TestEnv env;
  std::unique_ptr<integrador::TDM_INTEGRADOR> dm = std::make_unique<integrador::TDM_INTEGRADOR>(env);

  integrador::TDM_INTEGRADOR* operator->() { return dm.get(); }
  integrador::TDM_INTEGRADOR& operator*() { return *dm; }

  // Writes `bytes` to a file of the service folder and loads it.
  bool load(const std::string& bytes, const std::string& name = "doc_env.xml") {
    testsupport::writeFile(dir.path() + name, bytes);
    return dm->loadXMLFile(dir.path() + name);
  }
};

// The import settings every end-to-end test starts from: the step on, `folder` the one import
// folder, the run flag set. Staged files carry fixed dates in 2024: a century of QtdeDias keeps
// the sweep off them (the sweep's own tests set 30 and ages relative to now).
inline void prepareImport(integrador::TDM_INTEGRADOR& dm, const std::string& folder) {
  auto& p = dm.FParametroSistema;
  p.ImportaXMLAtivo = 1;
  p.QtdeDias = 36500;
  p.QtdeDiasErro = 3;
  p.PathRetornoERP = folder;
  dm.FDirList = {folder};
  dm.FContinue = true;
}

// Sets a file's modification (and access) time to `at`, through the platform layer (every system).
inline void setModificationTime(const std::string& path, const integrador::platform::FileTime& at) {
  integrador::platform::EntryStatus status = integrador::platform::entryStatus(path);
  status.modified = at;
  int error = 0;
  integrador::platform::OpenFile file = integrador::platform::OpenFile::forUpdating(path, error);
  if (file.isOpen()) file.setTimesAndMode(status);
}

// Sets a file's modification (and access) time to `secondsAgo` before now.
inline void setAge(const std::string& path, double secondsAgo) {
  const auto when = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(secondsAgo));
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  setModificationTime(path, {ns / 1000000000, static_cast<int32_t>(ns % 1000000000)});
}

// Sets a file's modification time to a local wall-clock time.
inline void setLocalTime(const std::string& path, int year, int month, int day, int hour = 12, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  setModificationTime(path, {static_cast<int64_t>(std::mktime(&t)), 0});
}

inline integrador::platform::FileTime modificationTime(const std::string& path) {
  return integrador::platform::entryStatus(path).modified;
}

constexpr double kDay = 86400.0;

}  // namespace erptest
