// Reader of an authorised NF-e/NFC-e document with its protocol (file names with "_env.xml").
#include "common/conversions.h"
#include "database/nfce_status.h"
#include "erpimport/document_reader.h"

namespace integrador {

void DocumentReader::readNFCe(RNFCe& r) {
  // The protocol may arrive inside the answer to a status query.
  const std::string p =
      getStrFromTag("protNFe.retConsSitNFe.protNFe.infProt.chNFe").empty() ? "" : "protNFe.retConsSitNFe.";
  if (getStrFromTag(p + "protNFe.infProt.cStat").empty() || getStrFromTag(p + "protNFe.infProt.nProt").empty()) {
    r.Status = nfce_status::kNotStorable;
    return;
  }
  // The point-of-sale data travels in the observation texts, one place later in layout 3.10.
  const std::size_t shift = getStrFromAtt("NFe.infNFe.versao") == "3.10" ? 1 : 0;
  const TArrayString obs = getArrayFromTag("NFe.infNFe.infAdic.obsCont.xTexto");
  // A list too short to hold all four entries is no point-of-sale data either.
  if (obs.size() < shift + 4) {
    r.Status = nfce_status::kNotStorable;
    return;
  }
  // Filled in this order: a failing conversion leaves the later fields as they were.
  r.Unidade = strToInt(obs[shift]);
  r.Serial = obs[shift + 1];
  r.Serie = getIntFromTag("NFe.infNFe.ide.serie");
  r.Numero = getIntFromTag("NFe.infNFe.ide.nNF");
  r.Status = getIntFromTag(p + "protNFe.infProt.cStat");
  r.Protocolo = getStrFromTag(p + "protNFe.infProt.nProt");
  r.ProtocoloTime = getDateTimeFromTag(p + "protNFe.infProt.dhRecbto");
  r.Chave = getStrFromTag(p + "protNFe.infProt.chNFe");
  r.CodigoUF = getIntFromTag("NFe.infNFe.ide.cUF");
  const TDateTime issued = getDateTimeFromTag("NFe.infNFe.ide.dhEmi");
  r.Mes = issued.month;
  r.Ano = issued.year % 100;
  r.Modelo = getIntFromTag("NFe.infNFe.ide.mod");
  r.Digito = getIntFromTag("NFe.infNFe.ide.cDV");
  r.Aleatorio = getIntFromTag("NFe.infNFe.ide.cNF");
  r.Versao = getStrFromAtt("NFe.infNFe.versao");
  r.Caixa = strToInt(obs[shift + 2]);
  r.Data = strToDate(obs[shift + 3]);
  r.Justificativa.clear();
  r.Motivo = getStrFromTag(p + "protNFe.infProt.xMotivo");
  r.Hora = getTimeFromTag("NFe.infNFe.ide.dhEmi");
  r.Coo = getIntFromTag("NFe.infNFe.ide.cNF");
}

}  // namespace integrador
