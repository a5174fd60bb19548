// executeDownloadXMLTIRdfe: per CNPJ, the pending documents of the tax-receipt service are
// fetched, written into the integration folder under names the import recognises, and confirmed.
//
// Guarantees: a document is confirmed only when its file is complete on disk under its final name
// (written under a temporary name, flushed, renamed), or when it gets no file of its own by its
// kind; a document that lacks a required member or its content, whose name would leave the
// integration folder, or whose file cannot be made for a reason of its own (its name) is neither
// written nor confirmed, so the service keeps offering it while the others go on; a failed answer
// writes and confirms nothing. getPendentsDfe catches every error of its call and answer; a write
// failure that would hit every document (disk full, no permission) ends the step after confirming
// the documents already complete on disk, and updatePendentsDfe lets its errors through (the cycle
// logs them).
#include "common/base64.h"
#include "common/file_writer.h"
#include "common/files.h"
#include "common/safe_path.h"
#include "common/xml_text_file.h"
#include "dfe/dfe_files.h"
#include "dfe/json_value.h"
#include "dfe/retorno_dfe.h"
#include "dfe/taxreceipt.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/app_path.h"
#include "integrator/daily_log.h"

namespace integrador {
namespace {

std::unique_ptr<TaxReceiptSoapServer> taxReceiptClient(const RParametroSistema& p) {
  return GetTaxReceiptSoapServer(false, p.DfeUrl + kTaxReceiptPath,
                                 makeHttpSettings(p.DfeCertificadoCA, p.DfeTimeoutConexao, p.DfeTimeout));
}

// The text of a Base64 member: the decoded octets, which are UTF-8 text. A string is decoded
// where it lies, without a copy.
std::string decodedMember(const nlohmann::json& document, const char* member) {
  const nlohmann::json& value = jsonValueAt(document, member);
  if (value.is_string()) return decodeBase64(value.get_ref<const std::string&>());
  return decodeBase64(jsonText(value, member));
}

}  // namespace

void TDM_INTEGRADOR::executeDownloadXMLTIRdfe() {
  if (!FContinue || FParametroSistema.DfeDownloadXMLAtivo != 1) return;
  DfeSummary& summary = FResumoDfe.emplace();
  removeTemporaryFiles(FParametroSistema.PathRetornoERP);  // left by a run killed mid-write
  readParameters(true);
  for (const std::string& cnpj : splitCNPJList(FParametroSistema.DfeListaCNPJ)) {
    DfeSummary::Cnpj& counts = summary.cnpjs.emplace_back(DfeSummary::Cnpj{cnpj});
    const RetornoDfe answer = getPendentsDfe(TCNPJs{cnpj});
    if (answer.sucesso) {
      counts.answered = true;
      counts.received = static_cast<int>(answer.index.size());
      std::vector<std::string> confirmations;
      try {
        counts.written = saveDfeFiles(answer.xml_recebido, answer.operacao, answer.index, answer.unidade,
                                      answer.caixa, answer.serial, answer.falha, confirmations);
      } catch (...) {
        // What is complete on disk is confirmed before the step ends, so it is not sent again.
        if (!confirmations.empty() && updatePendentsDfe(confirmations))
          counts.confirmed = static_cast<int>(confirmations.size());
        throw;
      }
      if (!confirmations.empty() && updatePendentsDfe(confirmations))
        counts.confirmed = static_cast<int>(confirmations.size());
    }
    trimWorkingSet();
  }
}

RetornoDfe TDM_INTEGRADOR::getPendentsDfe(const std::vector<std::string>& cnpjs) {
  RetornoDfe r;
  const std::string request = writeJsonStringArray("cnpjs", cnpjs);
  writeLog("Request send:" + request);
  try {
    // The answer's text goes once its value exists, and each document's value once it is read:
    // the text, the value and the decoded documents never all live at once.
    nlohmann::json answer;
    {
      std::string text = taxReceiptClient(FParametroSistema)->get_pendents(request);
      writeLog("Response send:", text);
      answer = parseJsonObject(std::move(text));
    }
    r.sucesso = readJsonInteger(answer, "status.code") == 200;
    if (!r.sucesso) return r;
    nlohmann::json content = takeJsonArray(answer, "content");
    r.resize(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
      nlohmann::json& document = content[i];
      if (!document.is_object()) throw JsonError("Element " + std::to_string(i) + " of 'content' is not an object");
      try {  // trap A
        r.id[i] = readJsonText(document, "id");
        r.cnpj[i] = readJsonText(document, "cnpj");
        r.modelo[i] = readJsonText(document, "mod");
        r.serie[i] = readJsonText(document, "serie");
        r.coo[i] = readJsonText(document, "coo");
        r.nnf[i] = readJsonText(document, "nnf");
        r.data_hora[i] = readJsonText(document, "data_hora");
        r.operacao[i] = readJsonText(document, "operacao");
        r.chave_acesso[i] = readJsonText(document, "chave_acesso");
        r.integrado[i] = readJsonText(document, "integrado");
        r.index[i] = readJsonText(document, "index");
        r.xml_recebido[i].clear();
        if (r.operacao[i] != "8" && r.operacao[i] != "4") r.xml_recebido[i] = decodedMember(document, "xml_recibo");
      } catch (const std::exception& e) {
        r.falha[i] = e.what();
        writeLog(std::string("Exception ParseJSONValue: ") + e.what(), LogLevel::Error);
        writeLog("Exception ParseJSONValue: " + readJsonText(document, "chave_acesso"), LogLevel::Error);
      }
      if (r.operacao[i] == "4") {
        try {  // trap B
          r.xml_recebido[i] = decodedMember(document, "xml_recibo");
        } catch (const std::exception& e) {
          writeLog(std::string("Exception xml_recibo: ") + e.what());
          try {  // trap C
            r.xml_recebido[i] = decodedMember(document, "xml");
          } catch (const std::exception& e2) {
            writeLog(std::string("Exception xml: ") + e2.what(), LogLevel::Error);
            if (r.falha[i].empty()) r.falha[i] = std::string("xml_recibo: ") + e.what() + "; xml: " + e2.what();
          }
        }
      }
      try {  // trap D: optional members, silently
        r.unidade[i] = readJsonText(document, "und");
        r.caixa[i] = readJsonText(document, "num_pdv");
        r.serial[i].clear();
        r.serial[i] = readJsonText(document, "serial");
      } catch (const std::exception&) {
      }
      document = nullptr;
    }
  } catch (const std::exception& e) {
    writeLog(std::string("Exception: ") + e.what(), LogLevel::Error);
    r.sucesso = false;
  }
  return r;
}

int TDM_INTEGRADOR::saveDfeFiles(const std::vector<std::string>& xml_recebido, const std::vector<std::string>& operacao,
                                 const std::vector<std::string>& index, const std::vector<std::string>& unidade,
                                 const std::vector<std::string>& caixa, const std::vector<std::string>& serial,
                                 const std::vector<std::string>& falha, std::vector<std::string>& confirmations) {
  int written = 0;
  const std::string& folder = FParametroSistema.PathRetornoERP;
  for (size_t i = 0; i < index.size(); ++i) {
    // Not written and not confirmed: the service keeps offering the document.
    const auto refuse = [&](const std::string& reason) {
      writeLog("Documento recusado: index \"" + index[i] + "\", operacao \"" + operacao[i] + "\": " + reason +
                   ". Fica pendente no serviço.",
               LogLevel::Error);
    };
    saveXmlTextToFile(xml_recebido[i], getAppPath() + "3data_send.xml", WriteOptions{.ownerOnly = true});
    if (!falha[i].empty()) {
      refuse(falha[i]);
      continue;
    }
    std::optional<std::string> suffix;
    try {
      suffix = dfeFileSuffix(operacao[i], unidade[i], caixa[i], serial[i]);
    } catch (const std::exception& e) {
      refuse(e.what());
      continue;
    }
    if (suffix) {
      const std::string name = index[i] + *suffix;
      if (!isPlainFileName(name)) {
        writeLog("Documento recusado: o nome \"" + name + "\" sai da pasta de integração.", LogLevel::Error);
        continue;
      }
      if (xml_recebido[i].empty()) {
        refuse("sem conteúdo (xml_recibo vazio)");
        continue;
      }
      // Whole under its final name and flushed to disk before the confirmation marks it as
      // integrated at the service.
      try {
        saveXmlTextToFile(xml_recebido[i], folder + name, WriteOptions{.durable = true, .atomic = true});
      } catch (const FileWriteError& e) {
        if (!e.concernsThisFileOnly() || !directoryExists(folder)) throw;
        refuse(e.what());
        continue;
      }
      ++written;
      if (!isKnownOperacao(operacao[i]))
        writeLog("Documento com operacao desconhecida \"" + operacao[i] + "\" gravado como " + name);
    }
    confirmations.push_back(index[i]);
  }
  return written;
}

bool TDM_INTEGRADOR::updatePendentsDfe(const std::vector<std::string>& confirmations) {
  const std::string request = writeJsonStringArray("indexes", confirmations);
  writeLog("Request update:" + request);
  const std::string text = taxReceiptClient(FParametroSistema)->update_pendents(request);
  writeLog("Response update:" + text);
  const nlohmann::json answer = parseJsonObject(text);
  if (readJsonInteger(answer, "status.code") != 200) {
    writeLog("Falha no retorno do update dos XMLs.", LogLevel::Error);
    return false;
  }
  if (readJsonInteger(answer, "content") == 1) {
    writeLog("update xml integrado: sucesso.");
    return true;
  }
  writeLog("update xml integrado: Falhou.", LogLevel::Error);
  return false;
}

}  // namespace integrador
