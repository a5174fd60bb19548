#include "database/credential_walk.h"

#include <exception>
#include <string>

#include "common/text_file.h"
#include "database/credential_list.h"

namespace integrador {

namespace {

constexpr int kPauseAfterFailureMs = 30000;

}  // namespace

int32_t readCredentialIndexIn(const std::string& appFolder) {
  return readCredentialIndexFile(appFolder + "indice.txt");
}

void saveCredentialIndexIn(const std::string& appFolder, const std::string& text) {
  // Replaced whole: a power cut leaves the old entry number or the new one, never an empty file.
  saveTextToFile(text, appFolder + "indice.txt", WriteOptions{.durable = true, .atomic = true});
}

bool logonAppUser(OracleSession& session, OracleLogon logon, const std::string& defaultPassword,
                  const std::string& appFolder, AppUserLogonState state, Env& env) {
  bool result = false;
  bool walk = false;
  bool& FBloqueado = state.blocked;
  bool& FOracleAtivo = state.active;
  if (FBloqueado) return false;
  if (session.connected()) session.disconnect();

  const CredentialList list = readCredentialList(appFolder + kCredentialFileName);
  if (!list.unreadable.empty()) {
    // Tried with the default password alone, each cycle's logons could lock the application user.
    env.log("Oracle: " + appFolder + kCredentialFileName + " cannot be read (" + list.unreadable +
                "): no Oracle logon is tried until the service may read it (srvIntegradorNDD /INSTALL, or "
                "oracle-credentials, in its folder gives its account read)",
            LogLevel::Error);
    FOracleAtivo = false;
    return false;
  }
  try {
    const int32_t n = readCredentialIndexIn(appFolder);
    logon.password = defaultPassword;
    const std::string stored = list.value("APPUSER." + std::to_string(n));
    if (!stored.empty()) logon.password = list.decrypt(stored);
    session.logon(logon);
    FOracleAtivo = true;
    result = session.connected();
  } catch (const std::exception& e) {
    result = false;
    walk = std::string(e.what()).find("ORA-01017:") != std::string::npos;
    env.log(std::string("Oracle: ") + e.what(), LogLevel::Error);
    session.disconnect();
    FBloqueado = true;
    if (!walk) {
      FOracleAtivo = false;
      env.sleepMilliseconds(kPauseAfterFailureMs);
    } else if (!session.connected()) {
      for (size_t k = 1; k <= list.lineCount(); ++k) {
        const std::string value = list.value("APPUSER." + std::to_string(k));
        try {
          logon.password = list.decrypt(value);
          session.logon(logon);
          if (session.connected()) {
            saveCredentialIndexIn(appFolder, std::to_string(k));
            result = true;
            FOracleAtivo = true;
            FBloqueado = false;
            break;
          }
        } catch (const std::exception& e2) {
          env.log(std::string("Oracle: ") + e2.what(), LogLevel::Error);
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
