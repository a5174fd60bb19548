#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

void TDM_INTEGRADOR::doImportERP() {
  if (!FContinue || FParametroSistema.ImportaXMLAtivo != 1) return;
}

}  // namespace integrador
