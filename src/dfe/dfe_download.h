// The DF-e download: per CNPJ, the pending documents of the tax-receipt service are fetched,
// written into the integration folder under names the import recognises, and confirmed.
//
// Guarantees: a document is confirmed only when its file is complete on disk under its final name
// (written under a temporary name, flushed, renamed), or when it gets no file of its own by its
// kind; a document that lacks a required member or its content, whose name would leave the
// integration folder, or whose file cannot be made for a reason of its own (its name) is neither
// written nor confirmed, so the service keeps offering it while the others go on; a failed answer
// writes and confirms nothing. getPendentsDfe catches every error of its call and answer; a write
// failure that would hit every document (disk full, no permission) ends the download after
// confirming the documents already complete on disk, and updatePendentsDfe lets its errors
// through (the caller logs them). The last document's text is kept in `appFolder`
// "3data_send.xml"; temporaries a killed run left in `folder` are removed first.
#pragma once

#include <string>
#include <vector>

#include "common/env.h"
#include "common/http_transport.h"
#include "dfe/dfe_summary.h"
#include "dfe/retorno_dfe.h"

namespace integrador {

struct DfeSettings {
  std::string url;  // the service's address, without the WSDL path
  HttpSettings transport;
};

void downloadDfe(const DfeSettings& settings, const std::vector<std::string>& cnpjs, const std::string& folder,
                 const std::string& appFolder, Env& env, DfeSummary& summary);

// One get_pendents call for the CNPJs; never throws, a failure gives sucesso false.
RetornoDfe getPendentsDfe(const DfeSettings& settings, const std::vector<std::string>& cnpjs, Env& env);
// Writes the documents of one answer into `folder` and appends the index of every document
// handled; returns how many files were written. A document with a `falha`, no content, a bad name
// or a file that cannot be made for a reason of its own is refused (logged, neither written nor
// confirmed).
int saveDfeFiles(const std::string& folder, const std::string& appFolder, const std::vector<std::string>& xml_recebido,
                 const std::vector<std::string>& operacao, const std::vector<std::string>& index,
                 const std::vector<std::string>& unidade, const std::vector<std::string>& caixa,
                 const std::vector<std::string>& serial, const std::vector<std::string>& falha,
                 std::vector<std::string>& confirmations, Env& env);
// True when the service answered that it took the confirmation.
bool updatePendentsDfe(const DfeSettings& settings, const std::vector<std::string>& confirmations, Env& env);

}  // namespace integrador
