#include <string>

#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

void TDM_INTEGRADOR::doImportERP() {
  if (!FContinue || FParametroSistema.ImportaXMLAtivo != 1) return;
}

int TDM_INTEGRADOR::getXMLKind() const {
  if (FAtts.empty() || FTags.empty()) return 2;
  const std::string& first = FAtts.front();
  if (first.find("CFe.") != std::string::npos || first.find("CFeCanc.") != std::string::npos) return 1;
  return 0;
}

void TDM_INTEGRADOR::importFolder() {}
void TDM_INTEGRADOR::sweepOldFiles() {}

}  // namespace integrador
