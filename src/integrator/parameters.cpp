#include <string>

#include "common/files.h"
#include "common/ini_file.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/daily_log.h"

namespace integrador {

void TDM_INTEGRADOR::readParameters(bool onlyCNPJs) {
  const std::string path = getAppPath() + "Parametros.ini";
  RParametroSistema& p = FParametroSistema;
  if (fileExists(path)) {
    writeLog("Existe o arquivo " + path);
    const IniFile ini(path);
    if (!onlyCNPJs) {
      p.ImportaXMLAtivo = ini.readInteger("Params", "ImportaXMLAtivo", 1);
      p.Intervalo = ini.readInteger("Params", "Intervalo", 30);
      p.QtdeDias = ini.readInteger("Params", "QtdeDias", 30);
      p.QtdeDiasErro = ini.readInteger("Params", "QtdeDiasErro", 3);
      p.PathRetornoERP = ini.readString("Params", "PathRetornoERP", kDefaultPathRetornoERP);
      p.BD = ini.readString("Params", "BD", "FIREBIRD");
      p.IPServidorTirvel = ini.readString("Params", "IPServidorTirvel", "localhost");
      p.OracleHost = ini.readString("Oracle", "Host", "localhost");
      p.OracleUsuario = ini.readString("Oracle", "Usuario", "user");
      p.OracleSenha = ini.readString("Oracle", "Senha", "vorn");
      p.OracleInstance = ini.readString("Oracle", "Instance", "instance");
      p.OraclePrefixo = ini.readInteger("Oracle", "OraclePrefixo", 0);
      p.OraclePort = ini.readString("Oracle", "Port", "1521");
      p.OracleSenhaCriptografada = ini.readInteger("Oracle", "SenhaCriptografada", 0);
      p.NDDDownloadXMLAtivo = ini.readInteger("NDD", "DownloadXMLAtivo", 0);
      p.NDDUrl = ini.readString("NDD", "Url", "");
      p.NDDSourceId = ini.readString("NDD", "SourceId", "");
      p.NDDEnterpriseID = ini.readString("NDD", "EnterpriseID", "");
      p.NDDTokenID = ini.readString("NDD", "TokenID", "");
      p.NDDDataLimit = ini.readInteger("NDD", "DataLimit", 20);
      p.DfeDownloadXMLAtivo = ini.readInteger("TIRdfe", "DownloadXMLAtivo", 0);
      p.DfeUrl = ini.readString("TIRdfe", "Url", "");

      const RParametroSistema d;  // defaults of the added settings
      p.FirebirdBanco = ini.readString("Firebird", "Banco", d.FirebirdBanco);
      p.FirebirdUsuario = ini.readString("Firebird", "Usuario", d.FirebirdUsuario);
      p.FirebirdSenha = ini.readString("Firebird", "Senha", d.FirebirdSenha);
      p.FirebirdPorta = ini.readInteger("Firebird", "Porta", d.FirebirdPorta);
      p.FirebirdEmbarcado = ini.readInteger("Firebird", "Embarcado", d.FirebirdEmbarcado);
      p.OracleConexaoODBC = ini.readString("Oracle", "ConexaoODBC", d.OracleConexaoODBC);
      p.OracleSenhaPadrao = ini.readString("Oracle", "SenhaPadrao", d.OracleSenhaPadrao);
      p.NDDCertificadoCA = ini.readString("NDD", "CertificadoCA", d.NDDCertificadoCA);
      p.NDDTimeoutConexao = ini.readInteger("NDD", "TimeoutConexao", d.NDDTimeoutConexao);
      p.NDDTimeout = ini.readInteger("NDD", "Timeout", d.NDDTimeout);
      p.DfeCertificadoCA = ini.readString("TIRdfe", "CertificadoCA", d.DfeCertificadoCA);
      p.DfeTimeoutConexao = ini.readInteger("TIRdfe", "TimeoutConexao", d.DfeTimeoutConexao);
      p.DfeTimeout = ini.readInteger("TIRdfe", "Timeout", d.DfeTimeout);
    }
    buildCNPJList(ini);
  } else {
    writeLog("Não existe o arquivo " + path);
    p.Intervalo = 30;
    p.QtdeDias = 30;
    p.QtdeDiasErro = 3;
    p.PathRetornoERP = kDefaultPathRetornoERP;
  }
  p.PathRetornoERP = withTrailingSeparator(p.PathRetornoERP);
  if (FDirList.empty()) FDirList.push_back(p.PathRetornoERP);
  writeLog("Parametros:" + p.PathRetornoERP);
}

}  // namespace integrador
