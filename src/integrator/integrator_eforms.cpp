// The integrator's eForms step: a thin front over src/eforms with the NDD section's values.
#include "eforms/eforms_download.h"
#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

EformsSettings TDM_INTEGRADOR::eformsSettings() const {
  const RParametroSistema& p = FParametroSistema;
  EformsSettings s;
  s.endpoint = {p.NDDUrl, makeHttpSettings(p.NDDCertificadoCA, p.NDDTimeoutConexao, p.NDDTimeout)};
  s.header = {p.NDDSourceId, p.NDDEnterpriseID, p.NDDTokenID};
  s.dataLimit = p.NDDDataLimit;
  s.batchesPerCycle = p.NDDLotesPorCiclo;
  return s;
}

void TDM_INTEGRADOR::executeDownloadXML() {
  if (!FContinue || FParametroSistema.NDDDownloadXMLAtivo != 1) return;
  EformsSummary& summary = FResumoEforms.emplace();
  downloadEforms(eformsSettings(), FParametroSistema.PathRetornoERP, FEnv.appPath(), FContinue, FEnv, summary);
}

}  // namespace integrador
