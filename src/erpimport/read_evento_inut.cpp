// Readers of the NF-e family documents that are not authorisations: the NFC-e cancellation
// event ("_evt.xml"), completed from the stored row of the authorised document, and the results
// of voiding one number ("_inut.xml") or an interval of numbers ("procInutNFe.xml"), whose point
// of sale comes from the file name or from the PDV events table.
#include <optional>
#include <stdexcept>

#include "common/conversions.h"
#include "database/nfce_status.h"
#include "erpimport/text_positions.h"
#include "erpimport/document_reader.h"

namespace integrador {
namespace {

// The largest interval read from one voiding result. The tax authorities void ranges of a few
// numbers; a larger one is a damaged file, and would otherwise cost a row in memory per number.
constexpr int64_t kMaxVoidedInterval = 100000;

// Unit, till and serial at fixed places of a voiding file's name, when the name is that long.
RPDVEvento pdvFromName(const std::string& name, std::size_t minimumLength, std::size_t unitAt, std::size_t serialAt) {
  RPDVEvento pdv{0, "", 0};
  if (name.size() < minimumLength) return pdv;
  pdv.unidade = strToInt(copyChars(name, unitAt, 4));
  pdv.caixa = strToInt(copyChars(name, unitAt + 4, 4));
  pdv.serial = copyChars(name, serialAt, 20);
  return pdv;
}

// SEFAZ's "a voiding already requested for that range": counts as homologated.
constexpr int32_t kVoidingAlreadyRequested = 563;

int32_t voidingStatus(const TagReader& dm) {
  if (dm.getStrFromTag("retInutNFe.infInut.cStat").empty()) return nfce_status::kNoVoidingStatus;
  const int32_t status = dm.getIntFromTag("retInutNFe.infInut.cStat");
  return status == kVoidingAlreadyRequested ? nfce_status::kVoidingHomologated : status;
}

}  // namespace

void DocumentReader::readEventoNFCe(RNFCe& r) {
  r.Chave = getStrFromTag("retEvento.infEvento.chNFe");
  r.Status = nfce_status::kWaiting;  // until its sale's row is found
  const auto query = storedRows(kNFCeSaleLookup, r.Chave);
  for (; !query->eof(); query->next()) {
    const int32_t stored = query->asInteger(storedColumn("STATUS_SEFAZ_PK"));
    if (!nfce_status::isAuthorised(stored)) continue;  // only the authorised document's row
    r.Status = getIntFromTag("retEvento.infEvento.cStat");
    r.Unidade = query->asInteger(storedColumn("UNIDADE_FK_PK"));
    r.Serial = query->asString(storedColumn("SERIAL_VECF_PK"));
    r.Serie = query->asInteger(storedColumn("SERIE_NOTA_PK"));
    r.Numero = query->asInteger(storedColumn("NUMERO_NOTA_PK"));
    r.Protocolo = getStrFromTag("retEvento.infEvento.nProt");
    r.ProtocoloTime = getDateTimeFromTag("retEvento.infEvento.dhRegEvento");
    r.CodigoUF = query->asInteger(storedColumn("CODIGO_UF"));
    r.Mes = query->asInteger(storedColumn("MES"));
    r.Ano = query->asInteger(storedColumn("ANO"));
    r.Modelo = query->asInteger(storedColumn("MODELO"));
    r.Digito = query->asInteger(storedColumn("DIG_CONTROLE"));
    r.Aleatorio = query->asInteger(storedColumn("NUMERO_ALEATORIO"));
    r.Versao = query->asString(storedColumn("VERSAO_XML"));
    r.Caixa = query->asInteger(storedColumn("CAIXA"));
    r.Data = query->asDateTime(storedColumn("DATA"));
    r.Justificativa = getStrFromTag("evento.infEvento.detEvento.xJust");
    r.Motivo.clear();
    r.Hora = getTimeFromTag("retEvento.infEvento.dhRegEvento");
    r.Coo = query->asInteger(storedColumn("COO"));
  }
}

RPDVEvento DocumentReader::voidingPointOfSale(const RPDVEvento& fromName) {
  if (!fromName.serial.empty()) return fromName;
  const std::string cnpj = getStrFromTag("retInutNFe.infInut.CNPJ");
  const TDateTime day = getDateFromTag("retInutNFe.infInut.dhRecbto");
  const int32_t serie = getIntFromTag("retInutNFe.infInut.serie");
  const int32_t modelo = getIntFromTag("retInutNFe.infInut.mod");
  return getPDVEvento(cnpj, day, serie, modelo);
}

void DocumentReader::fillVoiding(RNFCe& r, const RPDVEvento& pdv, int32_t offset, std::optional<int32_t> coo) {
  r.Unidade = pdv.unidade;
  r.Serial = pdv.serial;
  r.Serie = getIntFromTag("retInutNFe.infInut.serie");
  r.Numero = getIntFromTag("retInutNFe.infInut.nNFIni") + offset;
  r.Protocolo = getStrFromTag("retInutNFe.infInut.nProt");
  r.ProtocoloTime = getDateTimeFromTag("retInutNFe.infInut.dhRecbto");
  r.Chave = r.Protocolo;  // a voided number has no access key
  r.CodigoUF = getIntFromTag("retInutNFe.infInut.cUF");
  r.Mes = getDateTimeFromTag("retInutNFe.infInut.dhRecbto").month;
  r.Ano = getIntFromTag("retInutNFe.infInut.ano");
  r.Modelo = getIntFromTag("retInutNFe.infInut.mod");
  r.Digito = 0;
  r.Aleatorio = 0;
  r.Versao.clear();
  r.Caixa = pdv.caixa;
  r.Data = getDateFromTag("retInutNFe.infInut.dhRecbto");
  r.Justificativa = getStrFromTag("inutNFe.infInut.xJust");
  r.Motivo = getStrFromTag("retInutNFe.infInut.xMotivo");
  r.Hora = getTimeFromTag("retInutNFe.infInut.dhRecbto");
  if (coo) {
    r.Coo = *coo;
  } else {
    // The number of the coupon that a justification such as "Falha no PDV COO:000123" names.
    const std::size_t marker = r.Justificativa.find("COO:");
    r.Coo = marker == std::string::npos ? 0 : strToInt(r.Justificativa.substr(marker + 4, 6));
  }
}

void DocumentReader::readInutNFe(RNFCe& r, const std::string& fileName) {
  r.Status = voidingStatus(*this);
  if (r.Status != nfce_status::kVoidingHomologated) return;
  // The DF-e download names the file <43-character id>_<unit:4><till:4><serial:20>_inut.xml.
  const RPDVEvento pdv = voidingPointOfSale(pdvFromName(fileName, 72, 45, 53));
  if (pdv.unidade == 0) {
    r.Status = nfce_status::kWaiting;  // point of sale unknown yet: the file waits
    return;
  }
  fillVoiding(r, pdv, 0, std::nullopt);
}

void DocumentReader::readInutNFeIntervalo(ArNFCe& entries, const std::string& fileName) {
  const int32_t last = getIntFromTag("retInutNFe.infInut.nNFFin");
  const int32_t first = getIntFromTag("retInutNFe.infInut.nNFIni");
  const int64_t count = static_cast<int64_t>(last) - first + 1;
  if (count < 1)
    throw std::runtime_error("intervalo de inutilização inválido: nNFFin " + std::to_string(last) +
                             " menor que nNFIni " + std::to_string(first));
  if (count > kMaxVoidedInterval)
    throw std::runtime_error("intervalo de inutilização de " + std::to_string(count) + " números (" +
                             std::to_string(first) + " a " + std::to_string(last) + ") acima do limite de " +
                             std::to_string(kMaxVoidedInterval));
  entries.assign(static_cast<std::size_t>(count), RNFCe{});
  // Once per file: <unit:4><till:4><serial:20> at the start of the name, else the PDV events.
  const RPDVEvento pdv = voidingPointOfSale(pdvFromName(fileName, 31, 1, 9));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    RNFCe& e = entries[i];
    e.Status = voidingStatus(*this);
    if (e.Status != nfce_status::kVoidingHomologated) continue;  // the entry holds its status alone
    if (pdv.unidade == 0) {
      e.Status = nfce_status::kWaiting;
      continue;
    }
    fillVoiding(e, pdv, static_cast<int32_t>(i), 1);
  }
}

}  // namespace integrador
