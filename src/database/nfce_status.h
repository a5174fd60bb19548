// The statuses an NF-e family record holds (RNFCe::Status): the SEFAZ codes the import stores a row
// for, and the import's own markers for a file whose row is not stored.
#pragma once

#include <cstdint>

namespace integrador::nfce_status {

inline constexpr int32_t kAuthorised = 100;          // "Autorizado o uso da NF-e"
inline constexpr int32_t kVoidingHomologated = 102;  // "Inutilização de número homologado"
inline constexpr int32_t kEventRegistered = 135;     // "Evento registrado e vinculado a NF-e" (a cancellation)
inline constexpr int32_t kAuthorisedLate = 150;      // "Autorizado o uso da NF-e, autorização fora de prazo"

// Not complete yet (a cancellation whose sale has no row, a voiding whose point of sale is not
// known): the file stays in the folder for a later cycle.
inline constexpr int32_t kWaiting = 0;
// Read, but no document to store (no protocol, no point-of-sale data): archived all the same.
inline constexpr int32_t kNotStorable = -1;
// A voiding's answer without a status: archived all the same.
inline constexpr int32_t kNoVoidingStatus = 999;
// A file name no reader takes: archived all the same.
inline constexpr int32_t kNoReader = -999;

// Whether a record of this status has its row stored.
constexpr bool isStored(int32_t status) {
  return status == kAuthorised || status == kVoidingHomologated || status == kEventRegistered ||
         status == kAuthorisedLate;
}
// Whether the document of this status is authorised (the row a cancellation completes).
constexpr bool isAuthorised(int32_t status) { return status == kAuthorised || status == kAuthorisedLate; }

}  // namespace integrador::nfce_status
