#include "database/session.h"
#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

void TDM_INTEGRADOR::closeConnections() {
  try {
    DBSRV.reset();
    DBSRVFB.reset();
  } catch (...) {
  }
}

}  // namespace integrador
