// The records of the DF-e download.
#pragma once

#include <string>
#include <vector>

namespace integrador {

// The CNPJs of one get_pendents request, as configured.
using TCNPJs = std::vector<std::string>;

// One get_pendents answer as parallel arrays: element i of every array belongs to document i of
// the answer's "content", in its order. A value that was not read is the empty text.
struct RetornoDfe {
  bool sucesso = false;  // status code 200 and the answer read to the end
  std::vector<std::string> id;
  std::vector<std::string> cnpj;
  std::vector<std::string> modelo;
  std::vector<std::string> serie;
  std::vector<std::string> coo;
  std::vector<std::string> nnf;
  std::vector<std::string> data_hora;
  std::vector<std::string> operacao;
  std::vector<std::string> chave_acesso;
  std::vector<std::string> integrado;
  std::vector<std::string> index;
  std::vector<std::string> xml_recebido;
  std::vector<std::string> unidade;
  std::vector<std::string> caixa;
  std::vector<std::string> serial;
  // Why document i cannot be taken (a required member missing or unreadable, no content to
  // write); empty when it can. Such a document is neither written nor confirmed.
  std::vector<std::string> falha;

  // Sizes all sixteen arrays to `count` empty texts.
  void resize(size_t count);
};

inline void RetornoDfe::resize(size_t count) {
  for (auto* a : {&id, &cnpj, &modelo, &serie, &coo, &nnf, &data_hora, &operacao, &chave_acesso, &integrado, &index,
                  &xml_recebido, &unidade, &caixa, &serial, &falha})
    a->assign(count, std::string());
}

}  // namespace integrador
