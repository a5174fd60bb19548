// What one run of the DF-e step did, per CNPJ, for the one summary line the cycle writes after it.
#pragma once

#include <string>
#include <vector>

namespace integrador {

struct DfeSummary {
  struct Cnpj {
    std::string cnpj;
    bool answered = false;  // get_pendents gave a usable answer
    int received = 0;       // documents in that answer
    int written = 0;        // files complete on disk
    int confirmed = 0;      // indexes the service accepted in update_pendents
  };
  std::vector<Cnpj> cnpjs;

  // A CNPJ whose query failed (its answer may have had no error entry, as a status other than 200).
  bool failed() const {
    for (const Cnpj& c : cnpjs)
      if (!c.answered) return true;
    return false;
  }

  std::string line() const {
    if (cnpjs.empty()) return "Resumo DF-e: nenhum CNPJ na lista.";
    std::string text = "Resumo DF-e: ";
    for (size_t i = 0; i < cnpjs.size(); ++i) {
      const Cnpj& c = cnpjs[i];
      if (i > 0) text += "; ";
      text += "CNPJ " + c.cnpj + ": ";
      if (!c.answered) {
        text += "consulta falhou";
        continue;
      }
      text += std::to_string(c.received) + " recebido(s), " + std::to_string(c.written) + " gravado(s), " +
              std::to_string(c.confirmed) + " confirmado(s)";
    }
    return text + ".";
  }
};

}  // namespace integrador
