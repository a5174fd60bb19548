// Oracle logon as the application user "appuser": the password that worked last (the entry of the
// credential list that indice.txt names), else `defaultPassword`; on a rejected password
// (ORA-01017) a walk through every entry of the credential list, the one that works saved to
// indice.txt. Any other failure pauses the caller 30 seconds (env.sleepMilliseconds) before it
// answers. Each failed logon logs "Oracle: <error>".
//
// `state` is the integrator's: `blocked` refuses a logon while one is under way and is false
// again on return; `active` tells whether the last logon succeeded. Never throws.
#pragma once

#include <cstdint>
#include <string>

#include "common/env.h"
#include "database/backends.h"

namespace integrador {

struct AppUserLogonState {
  bool& blocked;
  bool& active;
};

bool logonAppUser(OracleSession& session, OracleLogon logon, const std::string& defaultPassword,
                  const std::string& appFolder, AppUserLogonState state, Env& env);

// indice.txt of `appFolder`: the number of the credential entry that worked last, or -1.
int32_t readCredentialIndexIn(const std::string& appFolder);
void saveCredentialIndexIn(const std::string& appFolder, const std::string& text);

}  // namespace integrador
