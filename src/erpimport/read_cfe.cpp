// Readers of SAT CF-e documents: the sale (file names with "_env.xml") and its cancellation
// ("_canc.xml" or "_evt.xml"), which completes its row from the stored row of the sale.
#include "common/conversions.h"
#include "erpimport/text_positions.h"
#include "erpimport/document_reader.h"

namespace integrador {
namespace {

// The `count` characters right after the first `marker` in `text`. A missing marker counts as
// found at position 0, so the characters after a marker of that length at the very start are
// taken (the point-of-sale software always writes all four markers).
std::string markedField(const std::string& text, const std::string& marker, std::size_t count) {
  const std::size_t found = text.find(marker);
  const std::size_t position = found == std::string::npos ? 0 : found + 1;
  return copyChars(text, position + marker.size(), count);
}

// "hhmmss" followed by anything gives "hh:mm:ss".
std::string clockOf(const std::string& stamp) {
  return copyChars(stamp, 1, 2) + ":" + copyChars(stamp, 3, 2) + ":" + copyChars(stamp, 5, 2);
}

}  // namespace

void DocumentReader::readCFe(RCFe& r) {
  // A CF-e below a wrapping document element has paths that begin with "CFe.".
  const std::string p = getStrFromTag("Cfe.infCFe.ide.nserieSAT").empty() ? "" : "Cfe.";
  const std::string stamp = getStrFromTag(p + "infCFe.ide.hEmi") + getStrFromTag(p + "infCFe.ide.dEmi");
  const std::string infCpl = getStrFromTag(p + "infCFe.infAdic.infCpl");
  r.Unidade = strToInt(markedField(infCpl, "Und:", 4));
  r.Serial = markedField(infCpl, "SERIAL:", 20);
  r.Coo = strToInt(markedField(infCpl, "COO:", 6));
  r.Data = strToDate(markedField(infCpl, "Mov:", 10));
  r.Hora = clockOf(stamp);
  r.Chave = copyChars(getStrFromAtt(p + "infCFe.id"), 4, 44);
  r.Numero = getIntFromTag(p + "infCFe.ide.nCFe");
  r.Sat = getStrFromTag(p + "infCFe.ide.nserieSAT");
  r.Operacao = "A";
}

void DocumentReader::readCFeCanc(RCFe& r) {
  const std::string p = getStrFromTag("CFeCanc.infCFe.ide.nCFe").empty() ? "" : "CFeCanc.";
  const std::string saleKey = copyChars(getStrFromAtt(p + "infCFe.chCanc"), 4, 44);
  const std::string stamp = getStrFromTag(p + "infCFe.ide.hEmi") + getStrFromTag(p + "infCFe.ide.dEmi");
  const auto query = storedRows(kSatSaleLookup, saleKey);
  // Each row overwrites the record: with several sales of that key the last one wins.
  for (; !query->eof(); query->next()) {
    r.Unidade = query->asInteger(storedColumn("UNIDADE_FK_PK"));
    r.Chave = copyChars(getStrFromAtt(p + "infCFe.Id"), 4, 44);
    r.Serial = query->asString(storedColumn("SERIAL_PK"));
    r.Coo = query->asInteger(storedColumn("NUMERO_CUPOM_PK"));
    r.Data = query->asDateTime(storedColumn("DATA_PK"));
    r.Hora = clockOf(stamp);
    r.Numero = getIntFromTag(p + "infCFe.ide.nCFe");
    r.Sat = query->asString(storedColumn("SERIE_SAT"));
    r.Operacao = "C";
  }
}

}  // namespace integrador
