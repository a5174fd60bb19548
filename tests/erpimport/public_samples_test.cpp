// Every public sample goes through the import, named for its kind, and ends as its shape says:
// none carries the point-of-sale data of this back office, so none gives a row.
#include "import_fixture.h"

using namespace integrador;
using testsupport::exists;

namespace {

class PublicSamples : public erptest::ImportTest {};

}  // namespace

TEST_F(PublicSamples, EndAsTheirShapeSays) {
  struct Case {
    const char* sample;
    const char* name;     // name in the import folder (the marker picks the reader)
    const char* outcome;  // "archived", "stays" or "erro" (staged 17 May 2024: old enough)
    const char* code;     // step code logged for a file that stays after an error, or ""
  } cases[] = {
      // Authorised NF-e/NFC-e without the point-of-sale observation texts: status -1.
      {"nfce/br_danfe_nfce-authorized.xml", "a01_env.xml", "archived", ""},
      {"nfce/br_danfe_nfe_simples_nacional_authorized.xml", "a02_env.xml", "archived", ""},
      {"nfce/br_danfe_nfe_without_ns_v200.xml", "a03_env.xml", "archived", ""},
      {"nfce/nfelib_26180875335849000115550010000016871192213331-nfe.xml", "a04_env.xml", "archived", ""},
      {"nfce/nfelib_42210775277525000178550030000266631762885493-procNFe.xml", "a05_env.xml", "archived", ""},
      {"nfce/nfephp_43141087235172000122550010008660511960855863_v200.xml", "a06_env.xml", "archived", ""},
      {"nfce/nfephp_exemploNFCe_v300.xml", "a07_env.xml", "archived", ""},
      {"nfce/sped-da_NFCeProd1_v310.xml", "a08_env.xml", "archived", ""},
      // Two obsCont texts (e-mail fields): shorter than the four the reader needs.
      {"nfce/sped-da_mod55-nfe_5_obsCont.xml", "a09_env.xml", "archived", ""},
      {"nfce/sped-da_nfce112_2_cStat150.xml", "a10_env.xml", "archived", ""},
      {"nfce/sped-nfe_2017protocoled_v310.xml", "a11_env.xml", "archived", ""},
      {"nfce/sped-nfe_nfe_4.0_ES.xml", "a12_env.xml", "archived", ""},
      {"nfce/sped-nfe_nfe_layout4_com_prot.xml", "a13_env.xml", "archived", ""},
      {"nfce/wmixvideo_notaprocessada_v310_synthetic.xml", "a14_env.xml", "archived", ""},
      {"other/nfelib_NFe35200159594315000157550010000000012062777161_noprot_noNFePrefix.xml", "o01_env.xml",
       "archived", ""},
      // No attribute below its document element: unreadable by the kind rule.
      {"other/nfephp_2009_retConsSitNFe_v107_infProt-PROT.xml", "o02_env.xml", "erro", ""},
      {"other/nfephp_nfeProc_empty-protNFe_sibling-infProt.xml", "o03_env.xml", "archived", ""},
      {"other/nfephp_nfeProc_protNFe-cStat101-cancelada.xml", "o04_env.xml", "archived", ""},
      {"other/nfephp_retConsSitNFe_v310_nons_retCancNFe.xml", "o05_env.xml", "archived", ""},
      {"other/sped-da_cancelada_55_new_nfeProc+retEvento.xml", "o06_env.xml", "archived", ""},
      {"other/sped-da_nfce112_1_nfeProc+retEvento.xml", "o07_env.xml", "archived", ""},
      {"other/unimake_retConsSitNFe2_MG_protNFe+procEventoNFe-110111.xml", "o08_env.xml", "archived", ""},
      {"other/unimake_retConsSitNFe3_MG_NFCe_retCancNFe+procEventoNFe.xml", "o09_env.xml", "archived", ""},
      // Events whose NFC-e is not stored: status 0, they wait.
      {"evento/br_danfe_nfce-authorized-cancellation-event.xml", "e01_evt.xml", "stays", ""},
      {"evento/br_danfe_nfe_simples_nacional_cancellation_event.xml", "e02_evt.xml", "stays", ""},
      {"evento/sped-da_cce-110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml", "e03_evt.xml",
       "stays", ""},
      // A voiding homologated (102) whose short name carries no point of sale and whose CNPJ has
      // no PDV event: status 0, it waits; as an interval its entries are 0 too.
      {"inut/unimake_procInutNFe_SP_mod65_cStat102.xml", "i01_inut.xml", "stays", ""},
      {"inut/unimake_procInutNFe_SP_mod65_cStat102.xml", "i02_procInutNFe.xml", "stays", ""},
      // Bare result and bare request: no "retInutNFe.infInut.cStat" path, status 999.
      {"inut/nfephp_2009_retInutNFe_bare_nons.xml", "i03_inut.xml", "archived", ""},
      {"inut/nfelib_41080676472349000430550010000001041671821888-ped-inu_BOM.xml", "i04_inut.xml", "archived", ""},
      // SAT sales whose infCpl lacks the "Und:" markers fail their conversion and stay.
      {"sat/package-cfe-sat-mfe_cfe-sat-0.07.xml", "s01_env.xml", "stays", "12"},
      {"sat/package-cfe-sat-mfe_cfe-sat-0.08.xml", "s02_env.xml", "stays", "12"},
      {"sat/package-cfe-sat-mfe_cfe-sat-layout_oneline.xml", "s03_env.xml", "stays", "12"},
      {"sat/satcfe_cfe-autorizado.xml", "s04_env.xml", "stays", "12"},
      {"sat/satcfe_cfe-teste-assinado_fimafim.xml", "s05_env.xml", "stays", "12"},
      {"sat/satextrato_cfe_venda.xml", "s06_env.xml", "stays", "12"},
      // SAT cancellations whose sale is not stored stay, without an error.
      {"sat/package-cfe-sat-mfe_cfe-sat-cancelado.xml", "s07_canc.xml", "stays", ""},
      {"sat/satcfe_cfecanc-autorizado.xml", "s08_canc.xml", "stays", ""},
      {"sat/satextrato_cfe_cancelamento.xml", "s09_canc.xml", "stays", ""},
  };
  for (const auto& c : cases) stage(std::string("public/") + c.sample, c.name);
  dm_->doImportERP();
  const auto messages = log();
  for (const auto& c : cases) {
    const std::string outcome = exists(in_ + c.name)                      ? "stays"
                                : exists(in_ + "ExpFiscal/" + c.name)     ? "archived"
                                : exists(in_ + "202405ERRO/17/" + c.name) ? "erro"
                                                                          : "gone";
    EXPECT_EQ(outcome, c.outcome) << c.sample;
    const auto at = std::find(messages.begin(), messages.end(), "CurrentFileName: " + in_ + c.name);
    if (*c.code == '\0') {
      EXPECT_EQ(at, messages.end()) << c.sample << " logged an error";
    } else {
      ASSERT_NE(at, messages.end()) << c.sample;
      ASSERT_NE(at + 1, messages.end());
      EXPECT_EQ(*(at + 1), std::string("LocalErros: ") + c.code) << c.sample;
    }
  }
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(count("", "TOFF_EVENTO_SAT"), 0);
  for (const auto& m : messages) EXPECT_EQ(m.find("Falha na inutiliza"), std::string::npos) << m;
}
