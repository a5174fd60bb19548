// A stored event row read back as the record the event store writes, so a test compares a whole
// row with one expectation: on a difference gtest shows both records, field by field.
//
// expectStoredNFCe / expectStoredSat compare the current row of a "select *" on EVENTO_NFCE /
// EVENTO_SAT (column prefix "TOFF_" or "TFIS_") with `expected`, and check the columns the insert
// sets alone (NUMERO_MAQUINA 99, INTEGRADO "N"). A null text reads as "", as the store writes an
// empty one as null; the COO column holds the COO's digits.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "database/records.h"
#include "database/session.h"

namespace integrador {

inline bool operator==(const RNFCe& a, const RNFCe& b) {
  return a.Unidade == b.Unidade && a.Serial == b.Serial && a.Serie == b.Serie && a.Numero == b.Numero &&
         a.Status == b.Status && a.Protocolo == b.Protocolo && a.ProtocoloTime == b.ProtocoloTime &&
         a.Chave == b.Chave && a.CodigoUF == b.CodigoUF && a.Mes == b.Mes && a.Ano == b.Ano && a.Modelo == b.Modelo &&
         a.Digito == b.Digito && a.Aleatorio == b.Aleatorio && a.Versao == b.Versao && a.Caixa == b.Caixa &&
         a.Data == b.Data && a.Justificativa == b.Justificativa && a.Motivo == b.Motivo && a.Hora == b.Hora &&
         a.Coo == b.Coo;
}

inline bool operator==(const RCFe& a, const RCFe& b) {
  return a.Unidade == b.Unidade && a.Serial == b.Serial && a.Coo == b.Coo && a.Data == b.Data && a.Hora == b.Hora &&
         a.Chave == b.Chave && a.Numero == b.Numero && a.Sat == b.Sat && a.Operacao == b.Operacao;
}

inline std::ostream& operator<<(std::ostream& os, const TDateTime& t) {
  return os << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute << ':' << t.second;
}

inline void PrintTo(const RNFCe& r, std::ostream* os) {
  *os << "{Unidade " << r.Unidade << ", Serial \"" << r.Serial << "\", Serie " << r.Serie << ", Numero " << r.Numero
      << ", Status " << r.Status << ", Protocolo \"" << r.Protocolo << "\", ProtocoloTime " << r.ProtocoloTime
      << ", Chave \"" << r.Chave << "\", CodigoUF " << r.CodigoUF << ", Mes " << r.Mes << ", Ano " << r.Ano
      << ", Modelo " << r.Modelo << ", Digito " << r.Digito << ", Aleatorio " << r.Aleatorio << ", Versao \""
      << r.Versao << "\", Caixa " << r.Caixa << ", Data " << r.Data << ", Justificativa \"" << r.Justificativa
      << "\", Motivo \"" << r.Motivo << "\", Hora \"" << r.Hora << "\", Coo " << r.Coo << "}";
}

inline void PrintTo(const RCFe& r, std::ostream* os) {
  *os << "{Unidade " << r.Unidade << ", Serial \"" << r.Serial << "\", Coo " << r.Coo << ", Data " << r.Data
      << ", Hora \"" << r.Hora << "\", Chave \"" << r.Chave << "\", Numero " << r.Numero << ", Sat \"" << r.Sat
      << "\", Operacao \"" << r.Operacao << "\"}";
}

}  // namespace integrador

namespace testsupport {

inline integrador::RNFCe storedNFCe(const integrador::Query& q, const std::string& prefix = "TOFF_") {
  const auto c = [&prefix](const char* name) { return prefix + name; };
  integrador::RNFCe r;
  r.Chave = q.asString(c("CHAVE_ACESSO"));
  r.Numero = q.asInteger(c("NUMERO_NOTA_PK"));
  r.Serie = q.asInteger(c("SERIE_NOTA_PK"));
  r.Justificativa = q.asString(c("JUSTIFICATIVA"));
  r.Motivo = q.asString(c("MOTIVO"));
  r.Protocolo = q.asString(c("PROTOCOLO"));
  r.ProtocoloTime = q.asDateTime(c("PROTOCOLO_TIME"));
  r.Serial = q.asString(c("SERIAL_VECF_PK"));
  r.Caixa = q.asInteger(c("CAIXA"));
  r.Unidade = q.asInteger(c("UNIDADE_FK_PK"));
  r.Data = q.asDateTime(c("DATA"));
  r.Hora = q.asString(c("HORA"));
  r.Status = q.asInteger(c("STATUS_SEFAZ_PK"));
  r.CodigoUF = q.asInteger(c("CODIGO_UF"));
  r.Mes = q.asInteger(c("MES"));
  r.Ano = q.asInteger(c("ANO"));
  r.Modelo = q.asInteger(c("MODELO"));
  r.Digito = q.asInteger(c("DIG_CONTROLE"));
  r.Aleatorio = q.asInteger(c("NUMERO_ALEATORIO"));
  r.Versao = q.asString(c("VERSAO_XML"));
  r.Coo = std::stoi("0" + q.asString(c("COO")));
  return r;
}

inline integrador::RCFe storedSat(const integrador::Query& q, const std::string& prefix = "TOFF_") {
  const auto c = [&prefix](const char* name) { return prefix + name; };
  integrador::RCFe r;
  r.Unidade = q.asInteger(c("UNIDADE_FK_PK"));
  r.Serial = q.asString(c("SERIAL_PK"));
  r.Coo = q.asInteger(c("NUMERO_CUPOM_PK"));
  r.Data = q.asDateTime(c("DATA_PK"));
  r.Hora = q.asString(c("HORA"));
  r.Chave = q.asString(c("CHAVE_ACESSO"));
  r.Numero = q.asInteger(c("NUMERO_NOTA"));
  r.Sat = q.asString(c("SERIE_SAT"));
  r.Operacao = q.asString(c("OPERACAO_PK"));
  return r;
}

inline void expectStoredNFCe(const integrador::Query& q, const integrador::RNFCe& expected,
                             const std::string& prefix = "TOFF_") {
  ASSERT_FALSE(q.eof()) << "no row";
  EXPECT_EQ(storedNFCe(q, prefix), expected);
  EXPECT_EQ(q.asInteger(prefix + "NUMERO_MAQUINA"), 99);
  EXPECT_EQ(q.asString(prefix + "INTEGRADO"), "N");
}

inline void expectStoredSat(const integrador::Query& q, const integrador::RCFe& expected,
                            const std::string& prefix = "TOFF_") {
  ASSERT_FALSE(q.eof()) << "no row";
  EXPECT_EQ(storedSat(q, prefix), expected);
  EXPECT_EQ(q.asString(prefix + "INTEGRADO"), "N");
}

}  // namespace testsupport
