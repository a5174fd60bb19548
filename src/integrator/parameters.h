// The parameter set read from Parametros.ini (docs/configuration.md lists every key and its default).
//
// Integers are signed 32-bit, texts UTF-8. Before the first read every field that the file names
// in the original layout is 0 or empty; the settings added for safety (database login, network
// time-outs, CA files, ODBC template) hold their defaults from the start, so a missing file never
// leaves a connection without a time-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace integrador {

class IniFile;

struct RParametroSistema {
  int32_t ImportaXMLAtivo = 0;
  int32_t Intervalo = 0;
  int32_t QtdeDias = 0;
  int32_t QtdeDiasErro = 0;
  std::string PathRetornoERP;  // the current integration folder; ends in a separator after a read
  std::string ArquivoMetricas;  // the metrics file (absolute path); empty: none
  std::string BD;              // exactly "ORACLE" selects Oracle, anything else Firebird
  std::string IPServidorTirvel;
  std::string OracleHost;
  std::string OracleUsuario;
  std::string OracleSenha;
  std::string OracleInstance;
  int32_t OraclePrefixo = 0;
  std::string OraclePort;
  int32_t OracleSenhaCriptografada = 0;
  int32_t NDDDownloadXMLAtivo = 0;
  std::string NDDUrl;
  std::string NDDSourceId;
  std::string NDDEnterpriseID;
  std::string NDDTokenID;
  int32_t NDDDataLimit = 0;
  int32_t DfeDownloadXMLAtivo = 0;
  std::string DfeUrl;
  std::string DfeListaCNPJ;
  std::string DfeRaizCNPJ;

  // Section Firebird: the back office's database login, formerly built into the program.
  std::string FirebirdBanco = "c:\\tirvel\\pdv-server\\dat\\dbsrv.gdb";
  std::string FirebirdUsuario = "SYSDBA";
  std::string FirebirdSenha = "quilthorn";
  int32_t FirebirdPorta = 3050;
  int32_t FirebirdEmbarcado = 0;  // 1: open FirebirdBanco as a local file with the embedded engine
  int32_t FirebirdTimeoutComando = 120;  // seconds a statement may wait on the server; below 1: 120

  // Section Oracle: ODBC connection-string template and the default application password.
  std::string OracleConexaoODBC = "Driver={Oracle};DBQ={host}:{port}/{instance};UID={user};PWD={password}";
  std::string OracleSenhaPadrao = "kvt8051";
  int32_t OracleTimeoutComando = 120;  // seconds a statement may wait on the server; below 1: 120

  // Section NDD: transport settings of the eForms client.
  std::string NDDCertificadoCA;     // CA bundle file; empty = the system's CA store
  int32_t NDDTimeoutConexao = 30;   // seconds to connect
  int32_t NDDTimeout = 300;         // seconds for a whole exchange
  // Requests per cycle while the concentrator keeps delivering full batches (see the eForms
  // step); 1 asks once a cycle. Below 1 counts as 1.
  int32_t NDDLotesPorCiclo = 1;

  // Section TIRdfe: transport settings of the tax-receipt client.
  std::string DfeCertificadoCA;
  int32_t DfeTimeoutConexao = 30;
  int32_t DfeTimeout = 300;
};

// Default of PathRetornoERP (a Windows path in the original installations).
inline constexpr const char* kDefaultPathRetornoERP =
    "c:\\tirvel\\NDDigital\\eForms_NFCe\\Concentrator Service\\integration\\";

// One key of Parametros.ini and the field it fills: the table that the reader walks and that the
// operator's check prints. Exactly one of `integer` and `text` is set, except for the keys read
// elsewhere (SrvID by the service host, the CNPJ keys by the CNPJ list), which are listed so the
// check knows them and shows them.
struct ParameterKey {
  const char* section;
  const char* key;
  int32_t RParametroSistema::*integer = nullptr;
  std::string RParametroSistema::*text = nullptr;
  std::string defaultText;        // the default of a text key
  int32_t defaultInteger = 0;     // the default of an integer key
  bool secret = false;            // never printed (passwords, tokens)
  bool readElsewhere = false;     // not read by readParameters' table walk
  // The value the service applies for an integer key's value as read, where the two may differ
  // (a time-out below 1 means the default); null: the value as read.
  int32_t (*applied)(int32_t) = nullptr;
};

// Every key, in the order the reader takes them.
const std::vector<ParameterKey>& parameterKeys();

// Fills every field of the table that the file's keys set, each key or its default (not the keys
// read elsewhere).
void readParameterKeys(const IniFile& ini, RParametroSistema& p);

// What a missing Parametros.ini sets: Intervalo 30, QtdeDias 30, QtdeDiasErro 3 and the default
// PathRetornoERP; every other field keeps its value.
void setMissingFileDefaults(RParametroSistema& p);

}  // namespace integrador
