/*
 * Fetches the pending tax-receipt documents for each CNPJ, writes them into the integration folder
 * and confirms them back to the service. downloadDfe takes the CNPJs one at a time. For each,
 * getPendentsDfe turns one get_pendents answer into the parallel vectors of a RetornoDfe.
 * saveDfeFiles walks those vectors by position and collects the indexes it may confirm, and
 * updatePendentsDfe sends those indexes in one update_pendents call. All logging goes through the
 * Env, and the DfeSummary gains one entry per CNPJ, filled in as each stage succeeds.
 */
#include "dfe/dfe_download.h"

#include "common/heap.h"

#include "common/base64.h"
#include "common/file_writer.h"
#include "common/files.h"
#include "common/safe_path.h"
#include "common/xml_text_file.h"
#include "dfe/dfe_files.h"
#include "dfe/json_value.h"
#include "dfe/retorno_dfe.h"
#include "dfe/taxreceipt.h"

namespace integrador {
namespace {

// A new client is built on each call from the settings' address plus the fixed service path, so
// the get and update calls share no client object.
std::unique_ptr<TaxReceiptSoapServer> taxReceiptClient(const DfeSettings& settings) {
  return GetTaxReceiptSoapServer(false, settings.url + kTaxReceiptPath, settings.transport);
}

// The text of a Base64 member: the decoded octets, which are UTF-8 text. A string is decoded
// where it lies, without a copy.
std::string decodedMember(const nlohmann::json& document, const char* member) {
  // jsonValueAt throws JsonError when the member is missing. A non-string value is first turned
  // into text by jsonText, so a null member decodes as empty text.
  const nlohmann::json& value = jsonValueAt(document, member);
  if (value.is_string()) return decodeBase64(value.get_ref<const std::string&>());
  return decodeBase64(jsonText(value, member));
}

}  // namespace

// When the status is not 200, the function returns at once with sucesso false and with vectors
// that were never sized. When the outer catch fires, sucesso is false and downloadDfe ignores
// whatever the vectors already hold.
RetornoDfe getPendentsDfe(const DfeSettings& settings, const std::vector<std::string>& cnpjs, Env& env) {
  RetornoDfe r;
  const std::string request = writeJsonStringArray("cnpjs", cnpjs);
  env.log("Request send:" + request);
  try {
    // The answer's text goes once its value exists, and each document's value once it is read:
    // the text, the value and the decoded documents never all live at once.
    nlohmann::json answer;
    {
      std::string text = taxReceiptClient(settings)->get_pendents(request);
      env.log("Response send:", text, LogLevel::Info);
      answer = parseJsonObject(std::move(text));
    }
    // "status.code" must exist and convert to an integer; otherwise the JsonError reaches the
    // outer catch and sucesso ends false.
    r.sucesso = readJsonInteger(answer, "status.code") == 200;
    if (!r.sucesso) return r;
    nlohmann::json content = takeJsonArray(answer, "content");
    // Every parallel vector gets one slot per element, so position i lines up across id, operacao,
    // xml_recebido, falha and the optional members.
    r.resize(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
      nlohmann::json& document = content[i];
      // A single non-object element fails the whole answer, not just that document. The throw is
      // outside the per-document traps and lands in the outer catch.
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
        // Codes "8" and "4" skip the xml_recibo read here: "8" gets no content, and "4" is read
        // below with a fallback. A missing required member stops the block at that member, and its
        // message becomes falha[i]. For example, without "index", falha holds "Value 'index' not
        // found".
        if (r.operacao[i] != "8" && r.operacao[i] != "4") r.xml_recebido[i] = decodedMember(document, "xml_recibo");
      } catch (const std::exception& e) {
        r.falha[i] = e.what();
        env.log(std::string("Exception ParseJSONValue: ") + e.what(), LogLevel::Error);
        env.log("Exception ParseJSONValue: " + readJsonText(document, "chave_acesso"), LogLevel::Error);
      }
      // operacao is read partway through trap A, so if trap A failed before reaching it,
      // operacao[i] is empty and this block is skipped.
      if (r.operacao[i] == "4") {
        try {  // trap B
          r.xml_recebido[i] = decodedMember(document, "xml_recibo");
        } catch (const std::exception& e) {
          env.log(std::string("Exception xml_recibo: ") + e.what());
          try {  // trap C
            r.xml_recebido[i] = decodedMember(document, "xml");
          } catch (const std::exception& e2) {
            env.log(std::string("Exception xml: ") + e2.what(), LogLevel::Error);
            // The combined message is stored only when trap A left falha empty, so an earlier
            // failure's message is the one kept.
            if (r.falha[i].empty()) r.falha[i] = std::string("xml_recibo: ") + e.what() + "; xml: " + e2.what();
          }
        }
      }
      // The first missing member ends this block, so a missing "und" also leaves caixa and serial
      // empty.
      try {  // trap D: optional members, silently
        r.unidade[i] = readJsonText(document, "und");
        r.caixa[i] = readJsonText(document, "num_pdv");
        r.serial[i].clear();
        r.serial[i] = readJsonText(document, "serial");
      } catch (const std::exception&) {
      }
      // Nulling the element releases its Base64 text before the next element is read, so only the
      // decoded text in r keeps growing.
      document = nullptr;
    }
  } catch (const std::exception& e) {
    env.log(std::string("Exception: ") + e.what(), LogLevel::Error);
    r.sucesso = false;
  }
  return r;
}

int saveDfeFiles(const std::string& folder, const std::string& appFolder, const std::vector<std::string>& xml_recebido,
                 const std::vector<std::string>& operacao, const std::vector<std::string>& index,
                 const std::vector<std::string>& unidade, const std::vector<std::string>& caixa,
                 const std::vector<std::string>& serial, const std::vector<std::string>& falha,
                 std::vector<std::string>& confirmations, Env& env) {
  int written = 0;
  for (size_t i = 0; i < index.size(); ++i) {
    // Not written and not confirmed: the service keeps offering the document.
    const auto refuse = [&](const std::string& reason) {
      env.log("Documento recusado: index \"" + index[i] + "\", operacao \"" + operacao[i] + "\": " + reason +
                   ". Fica pendente no serviço.",
               LogLevel::Error);
    };
    // This file is written for every document before any check, refused ones included, and each
    // write replaces the last.
    saveXmlTextToFile(xml_recebido[i], appFolder + "3data_send.xml", WriteOptions{.ownerOnly = true});
    if (!falha[i].empty()) {
      refuse(falha[i]);
      continue;
    }
    std::optional<std::string> suffix;
    try {
      // Per the header, dfeFileSuffix throws only for code "2" with a serial whose unit or till is
      // not an integer. Such a document is refused and the loop goes on.
      suffix = dfeFileSuffix(operacao[i], unidade[i], caixa[i], serial[i]);
    } catch (const std::exception& e) {
      refuse(e.what());
      continue;
    }
    // A nullopt suffix (codes "3", "5", "8") skips writing but falls through to the push_back.
    // Those documents are confirmed without a file and are not counted in written.
    if (suffix) {
      // Example: index "123", operacao "2", unit "1", till "7" and serial "AB" give
      // "123_00010007AB_inut.xml".
      const std::string name = index[i] + *suffix;
      // This refusal skips the refuse lambda, so its log line names the file rather than the
      // index.
      if (!isPlainFileName(name)) {
        env.log("Documento recusado: o nome \"" + name + "\" sai da pasta de integração.", LogLevel::Error);
        continue;
      }
      // The empty check applies only to documents that get a file; a no-file code with empty
      // content is still confirmed.
      if (xml_recebido[i].empty()) {
        refuse("sem conteúdo (xml_recibo vazio)");
        continue;
      }
      // Whole under its final name and flushed to disk before the confirmation marks it as
      // integrated at the service.
      try {
        saveXmlTextToFile(xml_recebido[i], folder + name, WriteOptions{.durable = true, .atomic = true});
      } catch (const FileWriteError& e) {
        // An error that is not specific to this file, or a missing folder, ends the whole loop.
        // confirmations keeps the earlier indexes so the catch in downloadDfe can confirm them. A
        // refused file leaves written unchanged.
        if (!e.concernsThisFileOnly() || !directoryExists(folder)) throw;
        refuse(e.what());
        continue;
      }
      ++written;
      // An unknown code is still written, under kUnknownOperacaoSuffix, and confirmed; the log
      // line only records it.
      if (!isKnownOperacao(operacao[i]))
        env.log("Documento com operacao desconhecida \"" + operacao[i] + "\" gravado como " + name);
    }
    confirmations.push_back(index[i]);
  }
  return written;
}

// Returns true only for status 200 together with a content of exactly 1. Transport, parse and
// missing-member errors are not caught here.
bool updatePendentsDfe(const DfeSettings& settings, const std::vector<std::string>& confirmations, Env& env) {
  const std::string request = writeJsonStringArray("indexes", confirmations);
  env.log("Request update:" + request);
  const std::string text = taxReceiptClient(settings)->update_pendents(request);
  env.log("Response update:" + text);
  const nlohmann::json answer = parseJsonObject(text);
  if (readJsonInteger(answer, "status.code") != 200) {
    env.log("Falha no retorno do update dos XMLs.", LogLevel::Error);
    return false;
  }
  if (readJsonInteger(answer, "content") == 1) {
    env.log("update xml integrado: sucesso.");
    return true;
  }
  env.log("update xml integrado: Falhou.", LogLevel::Error);
  return false;
}


void downloadDfe(const DfeSettings& settings, const std::vector<std::string>& cnpjs, const std::string& folder,
                 const std::string& appFolder, Env& env, DfeSummary& summary) {
  // This runs once, before any CNPJ, so the files are written into a folder with no leftover
  // temporaries.
  removeTemporaryFiles(folder);  // left by a run killed mid-write
  for (const std::string& cnpj : cnpjs) {
    // The entry is added before the query, so a CNPJ whose query fails still appears, with
    // answered false.
    DfeSummary::Cnpj& counts = summary.cnpjs.emplace_back(DfeSummary::Cnpj{cnpj});
    // Each CNPJ is queried alone, so one failed answer leaves the others' counts and confirmations
    // untouched.
    const RetornoDfe answer = getPendentsDfe(settings, TCNPJs{cnpj}, env);
    if (answer.sucesso) {
      counts.answered = true;
      counts.received = static_cast<int>(answer.index.size());
      std::vector<std::string> confirmations;
      try {
        counts.written = saveDfeFiles(folder, appFolder, answer.xml_recebido, answer.operacao, answer.index,
                                      answer.unidade, answer.caixa, answer.serial, answer.falha, confirmations, env);
      } catch (...) {
        // What is complete on disk is confirmed before the step ends, so it is not sent again.
        if (!confirmations.empty() && updatePendentsDfe(settings, confirmations, env))
          counts.confirmed = static_cast<int>(confirmations.size());
        // If updatePendentsDfe throws inside this handler, its exception replaces the write error
        // and confirmed stays 0.
        throw;
      }
      // confirmed is set only when the service accepted the update; a false answer leaves it 0
      // even though the files are on disk.
      if (!confirmations.empty() && updatePendentsDfe(settings, confirmations, env))
        counts.confirmed = static_cast<int>(confirmations.size());
    }
    trimHeap();  // the answer's memory goes back before the next CNPJ
  }
}

}  // namespace integrador
