// The eForms download: requests for documents to the concentrator, the delivered documents
// written into the integration folder, then one acknowledgement of those written per request.
// One request by default; with `batchesPerCycle` above 1 the step asks again while the last batch
// was full (as many entries as `dataLimit`) and every entry of it was written and acknowledged,
// up to that many requests; any error, refusal or stop request (`keepGoing` false) ends them.
//
// Guarantees: only a document that is complete on disk under its final name is acknowledged (it is
// written under a temporary name, flushed and renamed), so every document that was not written
// stays queued at the concentrator; no file is written outside the integration folder; nothing is
// written or acknowledged unless the answer carries exactly "200" and "100". A document refused
// for a reason of its own (an element that is not one plain text, its name, its Base64 text, a
// file its name cannot make) is logged and the others go on. Other errors end the step and reach
// the caller; a write failure that would hit every document (disk full, no permission) first
// acknowledges the documents already complete on disk.
//
// The exchange files ("1request_send.xml" ... "5response_delete.xml", "3data_send.xml") are
// written into `appFolder`. Temporaries a killed run left in `folder` are removed first.
#pragma once

#include <atomic>
#include <string>

#include "common/env.h"
#include "eforms/crosstalk.h"
#include "eforms/eforms_summary.h"

namespace integrador {

// The exchange files of `appFolder`: the last request and answer of each call, and the data of
// the last delivery (the DF-e step writes its last document into the third one too).
inline constexpr const char* kRequestSendFile = "1request_send.xml";
inline constexpr const char* kResponseSendFile = "2response_send.xml";
inline constexpr const char* kDataSendFile = "3data_send.xml";
inline constexpr const char* kRequestDeleteFile = "4request_delete.xml";
inline constexpr const char* kResponseDeleteFile = "5response_delete.xml";
inline constexpr const char* kExchangeFiles[] = {kRequestSendFile, kResponseSendFile, kDataSendFile,
                                                 kRequestDeleteFile, kResponseDeleteFile};

struct EformsSettings {
  CrossTalkEndpoint endpoint;
  CrossTalkHeaderValues header;
  int dataLimit = 20;
  int batchesPerCycle = 1;
};

// Throws what the exchanges and the writes throw; `summary` holds what was done until then.
void downloadEforms(const EformsSettings& settings, const std::string& folder, const std::string& appFolder,
                    const std::atomic<bool>& keepGoing, Env& env, EformsSummary& summary);

}  // namespace integrador
