// What the crash and power-cut trials share: the documents they feed the service, the dates that
// place them in the archive, and the checkers of what a trial leaves behind.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "concentrator_standin.h"
#include "support/firebird_test_db.h"
#include "taxreceipt_standin.h"

namespace endstate {

// The number of trials per scenario (the environment variable `variable`, else `fallback`) and the
// seed of their instants (`seedVariable`, else a fixed one): a failing run is repeated by its seed.
int trials(const char* variable, int fallback);
unsigned seed(const char* seedVariable);

// Our authorised NFC-e fixture with number `number` (a distinct document each).
std::string nfce(int number);

// Dates a file 17 May 2024, noon: its archive folders are 202405/17.
void setDate(const std::string& path);

// The documents of a scenario: their bytes by name, and where each must end (the folders below
// the integration folder, "" for itself).
struct Documents {
  std::map<std::string, std::string> contents;
  std::map<std::string, std::vector<std::string>> places;
};

// `count` NFC-e "nfce<first + i>_env.xml" written into `folder`, dated as setDate does; each is to
// end in 202405/17 and ExpFiscal.
Documents nfceFiles(const std::string& folder, int count, int first);
// `count` documents queued at the concentrator stand-in (ids "ID-<i>", names
// "nfce<2000 + i>_env.xml"), of growing sizes; each is to end in the integration folder.
Documents queuedAtConcentrator(standin::ConcentratorStandIn& concentrator, int count);
// `count` documents pending at the tax-receipt stand-in for `cnpj` (indexes "IDX<3000 + i>");
// each is to end in the integration folder as "<index>_env.xml".
Documents pendingAtTaxReceipt(standin::TaxReceiptStandIn& taxReceipt, const std::string& cnpj, int count);

// Parametros.ini of a cycle that only imports `in` into `db`, only downloads from the
// concentrator, or only downloads from the tax-receipt service.
std::string importSettings(const std::string& in, const testsupport::FirebirdServer& server,
                           const testsupport::FirebirdTestDatabase& db);
std::string eFormsSettings(const std::string& in, const std::string& endpoint, const std::string& extra);
std::string dfeSettings(const std::string& in, const std::string& cnpj, const std::string& url);

// Rows of TOFF_EVENTO_NFCE, and distinct note numbers among them.
struct StoredRows {
  long rows = 0;
  long distinct = 0;
};
StoredRows storedNfceRows(const testsupport::FirebirdServer& server, const testsupport::FirebirdTestDatabase& db);
void deleteNfceRows(const testsupport::FirebirdServer& server, const testsupport::FirebirdTestDatabase& db);

// Every regular file below `folder`, by its path relative to it.
std::map<std::string, std::string> filesBelow(const std::string& folder);

// The end state every scenario must reach: each expected document complete exactly where it
// belongs (`expectedPlaces`: the folders below `folder`, "" for itself), and nothing else (no
// temporary, no empty, no stray file). `contents` holds every document's bytes by name.
void checkEndState(const std::string& label, const std::string& folder,
                   const std::map<std::string, std::vector<std::string>>& expectedPlaces,
                   const std::map<std::string, std::string>& contents);

// Whatever carries a document's final name is whole (only a temporary may be partial).
void checkNoPartialFile(const std::string& label, const std::string& folder,
                        const std::map<std::string, std::string>& contents);

}  // namespace endstate
