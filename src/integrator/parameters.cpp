#include "integrator/parameters.h"

#include <stdexcept>
#include <string>

#include "common/files.h"
#include "common/ini_file.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/database_logons.h"
#include "common/daily_log.h"
#include "platform/file_system.h"

namespace integrador {
namespace {

using P = RParametroSistema;

ParameterKey integerKey(const char* section, const char* key, int32_t P::*field, int32_t defaultValue) {
  ParameterKey k{section, key};
  k.integer = field;
  k.defaultInteger = defaultValue;
  return k;
}

ParameterKey withApplied(ParameterKey k, int32_t (*applied)(int32_t)) {
  k.applied = applied;
  return k;
}

ParameterKey textKey(const char* section, const char* key, std::string P::*field, std::string defaultValue,
                     bool secret = false) {
  ParameterKey k{section, key};
  k.text = field;
  k.defaultText = std::move(defaultValue);
  k.secret = secret;
  return k;
}

ParameterKey elsewhere(const char* section, const char* key, std::string P::*field) {
  ParameterKey k{section, key};
  k.text = field;
  k.readElsewhere = true;
  return k;
}

std::vector<ParameterKey> buildKeys() {
  // The settings added to the original layout take their defaults from the record itself, so a
  // missing file and a missing key agree.
  const P initial;
  return {
      elsewhere("Params", "SrvID", nullptr),
      integerKey("Params", "ImportaXMLAtivo", &P::ImportaXMLAtivo, 1),
      integerKey("Params", "Intervalo", &P::Intervalo, 30),
      integerKey("Params", "QtdeDias", &P::QtdeDias, 30),
      integerKey("Params", "QtdeDiasErro", &P::QtdeDiasErro, 3),
      textKey("Params", "PathRetornoERP", &P::PathRetornoERP, kDefaultPathRetornoERP),
      textKey("Params", "ArquivoMetricas", &P::ArquivoMetricas, ""),
      textKey("Params", "BD", &P::BD, "FIREBIRD"),
      textKey("Params", "IPServidorTirvel", &P::IPServidorTirvel, "localhost"),
      textKey("Oracle", "Host", &P::OracleHost, "localhost"),
      textKey("Oracle", "Usuario", &P::OracleUsuario, "user"),
      textKey("Oracle", "Senha", &P::OracleSenha, "vorn", true),
      textKey("Oracle", "Instance", &P::OracleInstance, "instance"),
      integerKey("Oracle", "OraclePrefixo", &P::OraclePrefixo, 0),
      textKey("Oracle", "Port", &P::OraclePort, "1521"),
      integerKey("Oracle", "SenhaCriptografada", &P::OracleSenhaCriptografada, 0),
      integerKey("NDD", "DownloadXMLAtivo", &P::NDDDownloadXMLAtivo, 0),
      textKey("NDD", "Url", &P::NDDUrl, ""),
      textKey("NDD", "SourceId", &P::NDDSourceId, ""),
      textKey("NDD", "EnterpriseID", &P::NDDEnterpriseID, ""),
      textKey("NDD", "TokenID", &P::NDDTokenID, "", true),
      integerKey("NDD", "DataLimit", &P::NDDDataLimit, 20),
      integerKey("TIRdfe", "DownloadXMLAtivo", &P::DfeDownloadXMLAtivo, 0),
      textKey("TIRdfe", "Url", &P::DfeUrl, ""),
      elsewhere("TIRdfe", "ListaRaizCNPJ", &P::DfeRaizCNPJ),
      elsewhere("TIRdfe", "ListaCNPJ", &P::DfeListaCNPJ),
      textKey("Firebird", "Banco", &P::FirebirdBanco, initial.FirebirdBanco),
      textKey("Firebird", "Usuario", &P::FirebirdUsuario, initial.FirebirdUsuario),
      textKey("Firebird", "Senha", &P::FirebirdSenha, initial.FirebirdSenha, true),
      integerKey("Firebird", "Porta", &P::FirebirdPorta, initial.FirebirdPorta),
      integerKey("Firebird", "Embarcado", &P::FirebirdEmbarcado, initial.FirebirdEmbarcado),
      withApplied(integerKey("Firebird", "TimeoutComando", &P::FirebirdTimeoutComando, initial.FirebirdTimeoutComando),
                  commandTimeoutSeconds),
      // The template names its password as {password}; a password written into it is a secret.
      textKey("Oracle", "ConexaoODBC", &P::OracleConexaoODBC, initial.OracleConexaoODBC, true),
      textKey("Oracle", "SenhaPadrao", &P::OracleSenhaPadrao, initial.OracleSenhaPadrao, true),
      withApplied(integerKey("Oracle", "TimeoutComando", &P::OracleTimeoutComando, initial.OracleTimeoutComando),
                  commandTimeoutSeconds),
      textKey("NDD", "CertificadoCA", &P::NDDCertificadoCA, initial.NDDCertificadoCA),
      integerKey("NDD", "TimeoutConexao", &P::NDDTimeoutConexao, initial.NDDTimeoutConexao),
      integerKey("NDD", "Timeout", &P::NDDTimeout, initial.NDDTimeout),
      integerKey("NDD", "LotesPorCiclo", &P::NDDLotesPorCiclo, initial.NDDLotesPorCiclo),
      textKey("TIRdfe", "CertificadoCA", &P::DfeCertificadoCA, initial.DfeCertificadoCA),
      integerKey("TIRdfe", "TimeoutConexao", &P::DfeTimeoutConexao, initial.DfeTimeoutConexao),
      integerKey("TIRdfe", "Timeout", &P::DfeTimeout, initial.DfeTimeout),
  };
}

}  // namespace

const std::vector<ParameterKey>& parameterKeys() {
  static const std::vector<ParameterKey> keys = buildKeys();
  return keys;
}

void readParameterKeys(const IniFile& ini, RParametroSistema& p) {
  for (const ParameterKey& k : parameterKeys()) {
    if (k.readElsewhere) continue;
    if (k.integer != nullptr) p.*k.integer = ini.readInteger(k.section, k.key, k.defaultInteger);
    else p.*k.text = ini.readString(k.section, k.key, k.defaultText);
  }
}

void setMissingFileDefaults(RParametroSistema& p) {
  p.Intervalo = 30;
  p.QtdeDias = 30;
  p.QtdeDiasErro = 3;
  p.PathRetornoERP = kDefaultPathRetornoERP;
}

void TDM_INTEGRADOR::readParameters(bool onlyCNPJs) {
  const std::string path = FEnv.appPath() + "Parametros.ini";
  RParametroSistema& p = FParametroSistema;
  // A Parametros.ini that is there but cannot be read (the account running may not, or it is no
  // file) is no missing one: run on the defaults, the service would import and download as
  // another configuration says.
  const platform::EntryStatus st = platform::followedStatus(path);
  if (st.kind != platform::EntryKind::Missing && st.kind != platform::EntryKind::Regular)
    throw std::runtime_error("Parametros.ini cannot be read: " + path + " is not a file");
  if (st.kind == platform::EntryKind::Regular) {
    writeLog("Existe o arquivo " + path);
    const IniFile ini(path);
    if (!ini.loaded()) {
      int error = 0;
      platform::OpenFile::forReading(path, error, platform::OpenFile::Links::Follow);
      throw std::runtime_error("Parametros.ini cannot be read by " + platform::currentUserName() + ": " + path +
                               (error != 0 ? " (" + platform::errorText(error) + ")" : std::string()));
    }
    if (!onlyCNPJs) readParameterKeys(ini, p);
    buildCNPJList(ini);
  } else {
    writeLog("Não existe o arquivo " + path);
    setMissingFileDefaults(p);
  }
  p.PathRetornoERP = withTrailingSeparator(p.PathRetornoERP);
  if (FDirList.empty()) FDirList.push_back(p.PathRetornoERP);
  writeLog("Parametros:" + p.PathRetornoERP);
}

}  // namespace integrador
