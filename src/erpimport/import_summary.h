// What one run of the import step did, per folder, for the one summary line the cycle writes
// after it.
#pragma once

#include <string>
#include <vector>

namespace integrador {

struct ImportSummary {
  struct Folder {
    std::string folder;
    int imported = 0;  // files whose document got its row(s) in this run
    int archived = 0;  // files moved into the day folder (with their export copy)
    int waiting = 0;   // files ("*_*.xml") still in the folder at the end of its scan
    int erro = 0;      // files moved to the ERRO archive
    int old = 0;       // files moved to the OLD archive by the sweep
  };
  bool connected = false;
  // The folders begun; without a connection, every configured folder with its waiting files
  // alone (none was read).
  std::vector<Folder> folders;

  // The counts of the folder in work; an unnamed one when no folder was begun (a scan run alone).
  Folder& current() {
    if (folders.empty()) folders.emplace_back();
    return folders.back();
  }

  bool failed() const { return !connected; }

  std::string line() const {
    if (!connected) return "Resumo importação: sem conexão com o banco de dados, nenhuma pasta lida.";
    std::string text = "Resumo importação: ";
    for (size_t i = 0; i < folders.size(); ++i) {
      const Folder& f = folders[i];
      if (i > 0) text += "; ";
      text += f.folder + ": " + std::to_string(f.imported) + " importado(s), " + std::to_string(f.archived) +
              " arquivado(s), " + std::to_string(f.waiting) + " aguardando, " + std::to_string(f.erro) +
              " movido(s) para ERRO, " + std::to_string(f.old) + " movido(s) para OLD";
    }
    return text + ".";
  }
};

}  // namespace integrador
