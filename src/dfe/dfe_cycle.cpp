#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

void TDM_INTEGRADOR::executeDownloadXMLTIRdfe() {
  if (!FContinue || FParametroSistema.DfeDownloadXMLAtivo != 1) return;
}

}  // namespace integrador
