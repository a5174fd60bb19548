// Oracle logon as the application user "appuser": the password that worked last (indice.txt),
// else the default one, and on a rejected password a walk through the credential list.
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "common/files.h"
#include "common/text_file.h"
#include "database/credential_list.h"
#include "database/value_text.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/daily_log.h"

namespace integrador {

namespace {

constexpr int kPauseAfterFailureMs = 30000;

}  // namespace

int32_t TDM_INTEGRADOR::readCredentialIndex() { return readCredentialIndexFile(getAppPath() + "indice.txt"); }

void TDM_INTEGRADOR::saveCredentialIndex(const std::string& text) {
  saveTextToFile(text, getAppPath() + "indice.txt");
}

bool TDM_INTEGRADOR::connectOracleAppUser(OracleSession& session) {
  bool result = false;
  bool walk = false;
  if (FBloqueado) return false;
  if (session.connected()) session.disconnect();

  const RParametroSistema& p = FParametroSistema;
  const CredentialList list = readCredentialList(getAppPath() + kCredentialFileName);
  OracleLogon logon = appUserOracleLogon(p);
  try {
    const int32_t n = readCredentialIndex();
    logon.password = p.OracleSenhaPadrao;
    const std::string stored = list.value("APPUSER." + std::to_string(n));
    if (!stored.empty()) logon.password = list.decrypt(stored);
    session.logon(logon);
    FOracleAtivo = true;
    result = session.connected();
  } catch (const std::exception& e) {
    result = false;
    walk = std::string(e.what()).find("ORA-01017:") != std::string::npos;
    writeLog(std::string("Oracle: ") + e.what(), LogLevel::Error);
    session.disconnect();
    FBloqueado = true;
    if (!walk) {
      FOracleAtivo = false;
      if (FSleep) {
        FSleep(kPauseAfterFailureMs);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterFailureMs));
      }
    } else if (!session.connected()) {
      for (size_t k = 1; k <= list.lineCount(); ++k) {
        const std::string value = list.value("APPUSER." + std::to_string(k));
        try {
          logon.password = list.decrypt(value);
          session.logon(logon);
          if (session.connected()) {
            saveCredentialIndex(std::to_string(k));
            result = true;
            FOracleAtivo = true;
            FBloqueado = false;
            break;
          }
        } catch (const std::exception& e2) {
          writeLog(std::string("Oracle: ") + e2.what(), LogLevel::Error);
          session.disconnect();
          logon.password.clear();
          result = false;
          FOracleAtivo = false;
        }
      }
    }
  }
  FBloqueado = false;
  return result;
}

}  // namespace integrador
