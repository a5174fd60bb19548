#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

void TDM_INTEGRADOR::executeDownloadXML() {
  if (!FContinue || FParametroSistema.NDDDownloadXMLAtivo != 1) return;
}

}  // namespace integrador
