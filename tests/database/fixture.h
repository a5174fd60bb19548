// Shared set-up of the database tests: a service folder, an integrator configured for a test
// database on the Firebird server, and a second connection that reads back what was stored.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/firebird_session.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "support/firebird_test_db.h"
#include "support/test_support.h"

namespace dbtest {

using testsupport::adminLogin;
using testsupport::configureFirebird;

// Single integer of a one-row query.
inline int32_t scalar(integrador::Session& s, const std::string& sql, const char* column = "N") {
  const auto q = s.openQuery(sql);
  return q->asInteger(column);
}

inline int32_t rowCount(integrador::Session& s, const std::string& table) {
  return scalar(s, "select count(1) N from " + table);
}

// The records the store's tests start from: every field set, a quote in the NFC-e's serial.
inline integrador::RNFCe sampleNFCe() {
  using namespace integrador;
  RNFCe n;
  n.Unidade = 12;
  n.Serial = "AB'C";
  n.Serie = 3;
  n.Numero = 4567;
  n.Status = 100;
  n.Protocolo = "135240000012345";
  n.ProtocoloTime = makeDateTime(2024, 3, 5, 14, 7, 9);
  n.Chave = "35240312345678000199650030000045671000045678";
  n.CodigoUF = 35;
  n.Mes = 3;
  n.Ano = 24;
  n.Modelo = 65;
  n.Digito = 8;
  n.Aleatorio = 4567;
  n.Versao = "4.00";
  n.Caixa = 7;
  n.Data = makeDate(2024, 3, 5);
  n.Hora = "14:07:09";
  n.Coo = 0;
  return n;
}

inline integrador::RCFe sampleCFe() {
  using namespace integrador;
  RCFe c;
  c.Unidade = 5;
  c.Serial = "900004019";
  c.Coo = 321;
  c.Data = makeDate(2024, 3, 5);
  c.Hora = "10:11:12";
  c.Chave = "CFe35240312345678000199590009000040190003214";
  c.Numero = 321;
  c.Sat = "900004019";
  c.Operacao = "A";
  return c;
}

}  // namespace dbtest
