// The rows that move between the document readers and the fiscal event store.
//
// RNFCe: one row of the NFC-e event table (EVENTO_NFCE); RCFe: one row of the SAT event table
// (EVENTO_SAT); RPDVEvento: the point of sale a CNPJ used for a series and model on a day. The
// readers of the import fill them, the event store renders them into SQL. Integers are signed
// 32-bit, texts UTF-8, date-times TDateTime (zero until set).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.h"

namespace integrador {

struct RNFCe {
  int32_t Unidade = 0;       // unit number
  std::string Serial;        // PDV serial
  int32_t Serie = 0;         // document series
  int32_t Numero = 0;        // document number
  int32_t Status = 0;        // status code of the document, event or voiding, or an import marker
  std::string Protocolo;
  TDateTime ProtocoloTime;
  std::string Chave;         // access key
  int32_t CodigoUF = 0;      // components of the access key
  int32_t Mes = 0;
  int32_t Ano = 0;           // two-digit year
  int32_t Modelo = 0;
  int32_t Digito = 0;
  int32_t Aleatorio = 0;
  std::string Versao;        // layout version
  int32_t Caixa = 0;         // till number
  TDateTime Data;            // business day
  std::string Justificativa;
  std::string Motivo;
  std::string Hora;          // hh:mm:ss
  int32_t Coo = 0;
};

using ArNFCe = std::vector<RNFCe>;

struct RCFe {
  int32_t Unidade = 0;
  std::string Serial;
  int32_t Coo = 0;
  TDateTime Data;
  std::string Hora;
  std::string Chave;
  int32_t Numero = 0;
  std::string Sat;
  std::string Operacao;      // "A" sale, "C" cancellation, "X" nothing read
};

struct RPDVEvento {
  int32_t unidade = 0;
  std::string serial;
  int32_t caixa = 0;
};

}  // namespace integrador
