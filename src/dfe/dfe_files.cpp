/*
 * Helpers that need no integrator state: they split the configured CNPJ list, recognise operation
 * codes and choose the suffix of each code's file.
 */
#include "dfe/dfe_files.h"

#include <cstdio>
#include <stdexcept>

#include "common/conversions.h"

namespace integrador {

std::vector<std::string> splitCNPJList(const std::string& list) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : list) {
    // Example: "111,\r\n222," gives {"111", "222"}; a space inside a piece is kept.
    if (c == ',' || c == '\r' || c == '\n') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

bool isKnownOperacao(const std::string& operacao) {
  // Exactly one character from '0' to '8' counts as known, so "08" and "" are unknown.
  return operacao.size() == 1 && operacao[0] >= '0' && operacao[0] <= '8';
}

std::optional<std::string> dfeFileSuffix(const std::string& operacao, const std::string& unidade,
                                         const std::string& caixa, const std::string& serial) {
  if (operacao == "0" || operacao == "4") return "_env.xml";
  if (operacao == "1" || operacao == "6" || operacao == "7") return "_evt.xml";
  if (operacao == "3" || operacao == "5" || operacao == "8") return std::nullopt;
  if (operacao == "2") {
    if (serial.empty()) return "_inut.xml";
    char padded[32];
    // A precision of 4 zero-pads to at least four digits; a wider number keeps all its digits, so
    // unit 12345 stays "12345".
    std::snprintf(padded, sizeof padded, "%.*d%.*d", 4, strToInt(unidade), 4, strToInt(caixa));
    return "_" + std::string(padded) + serial + "_inut.xml";
  }
  return kUnknownOperacaoSuffix;
}

}  // namespace integrador
