// The database logins the service uses, built from the parameters. The connections and the
// operator's check both take them from here, so the check tries the same address, user and
// time-outs (to connect and for every statement) as the service.
#pragma once

#include "database/firebird_session.h"
#include "database/oracle_session.h"
#include "integrator/parameters.h"

namespace integrador {

inline constexpr int kFirebirdProbeTimeoutMs = 3000;  // the TCP probe of the Firebird host
inline constexpr int kDefaultFirebirdPort = 3050;
inline constexpr int kOracleLoginTimeoutSeconds = 10;

// TimeoutComando of section Firebird or Oracle as the sessions take it: below 1, the default.
int commandTimeoutSeconds(int32_t configured);

// Embarcado 1: the local file Banco for the embedded engine; otherwise IPServidorTirvel:Banco on
// the server, written host/port:Banco when Porta is not 3050.
FirebirdLogin firebirdLogin(const RParametroSistema& p);

// The plain Oracle logon: Usuario/Senha on Host:Port/Instance, date format DD/MM/YYYY.
OracleLogon plainOracleLogon(const RParametroSistema& p);

// The application user's logon (port 1521, DD/MM/RR, Brazilian Portuguese); the password is the
// caller's to fill.
OracleLogon appUserOracleLogon(const RParametroSistema& p);

}  // namespace integrador
