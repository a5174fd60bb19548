// File naming and list handling of the DF-e download, free of integrator state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace integrador {

// Suffix given to a document whose operacao is none of "0" to "8": no marker of the import, so
// the import lists it, keeps it and archives it.
inline constexpr const char* kUnknownOperacaoSuffix = "_dfe.xml";

// The CNPJs of DfeListaCNPJ: split at every comma and line break, empty pieces dropped, pieces
// not trimmed.
std::vector<std::string> splitCNPJList(const std::string& list);

bool isKnownOperacao(const std::string& operacao);

// The suffix of a document's own file, or nothing for the codes "3", "5" and "8", which get no
// file. "0"/"4": "_env.xml"; "1"/"6"/"7": "_evt.xml"; "2": "_inut.xml", or with a serial
// "_" + unit and till zero-padded to four digits + serial + "_inut.xml"; any other code
// kUnknownOperacaoSuffix. Raises EConvertError (a std::runtime_error) "'<text>' is not a valid
// integer value" when a voiding with a serial has a unit or till that is not an integer.
std::optional<std::string> dfeFileSuffix(const std::string& operacao, const std::string& unidade,
                                         const std::string& caixa, const std::string& serial);

}  // namespace integrador
