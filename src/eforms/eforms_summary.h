// What one run of the eForms step did, for the one summary line the cycle writes after it.
#pragma once

#include <string>

namespace integrador {

struct EformsSummary {
  int received = 0;      // entries of the delivery list
  int written = 0;       // documents complete on disk
  int refused = 0;       // entries kept at the concentrator (name or content refused)
  int acknowledged = 0;  // ids of an acknowledgement the concentrator answered

  // Nothing to add: every refusal and failure of the step has its own error entry.
  bool failed() const { return false; }

  std::string line() const {
    return "Resumo eForms: " + std::to_string(received) + " documento(s) recebido(s), " + std::to_string(written) +
           " gravado(s), " + std::to_string(refused) + " recusado(s), " + std::to_string(acknowledged) +
           " confirmado(s).";
  }
};

}  // namespace integrador
