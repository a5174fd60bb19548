// oracle-credentials: writes the Oracle credential file (oraSenhas.txt) that the service reads
// to log on as the application user.
//
//   oracle-credentials FILE [--key HEX32] < passwords.txt
//
// Reads up to 11 passwords from standard input, one per line (UTF-8; the line break is not part
// of the password; an empty line is an empty password), enciphers each under the key with a
// fresh random initialisation vector, and writes FILE readable by its owner only: KEY, then
// APPUSER.1 ... APPUSER.11, DBAUSER.12 ... DBAUSER.22, SUPUSER.23. Without --key a random key is
// made. Passwords are never taken from the command line, so they do not show in process lists.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/app_path.h"
#include "common/files.h"
#include "database/credential_list.h"
#include "platform/dynamic_library.h"
#include "platform/file_system.h"
#include "platform/service_install.h"
#include "service/TsrvIntegradorNDD.h"

namespace {

int usage() {
  std::cerr << "usage: oracle-credentials FILE [--key HEX32] < passwords.txt\n"
               "  one password per line on standard input, at most 11 (APPUSER.1 to APPUSER.11)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace integrador;
  try {
    platform::restrictLibrarySearch();  // before anything loads a library
  } catch (const std::exception& e) {
    std::cerr << "oracle-credentials: " << e.what() << "\n";
    return 1;
  }
  std::string file;
  std::optional<BlowfishKey> key;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      key = keyFromHex(argv[++i]);
      if (!key) {
        std::cerr << "oracle-credentials: the key must be 32 hexadecimal digits\n";
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (file.empty() && !arg.empty() && arg[0] != '-') {
      file = arg;
    } else {
      return usage();
    }
  }
  if (file.empty()) return usage();

  std::vector<std::string> passwords;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    passwords.push_back(line);
  }
  try {
    if (!key) key = randomBlowfishKey();
    writeCredentialFile(file, makeCredentialFile(*key, passwords));
  } catch (const std::exception& e) {
    std::cerr << "oracle-credentials: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "oracle-credentials: " << passwords.size() << " password(s) written to " << file << "\n";
  // The file is its writer's alone; the service of the folder it was written into (its
  // Parametros.ini names it) is let read it, or it would read no password and say so every cycle.
  const size_t slash = file.find_last_of(platform::pathSeparators());
  const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
  if (fileExists(platform::absolutePath(folder) + "/Parametros.ini")) {
    setAppPath(platform::absolutePath(folder));
    const std::string service = TsrvIntegradorNDD::serviceName();
    if (const std::string refused = platform::letServiceRead(file, service); !refused.empty()) {
      std::cerr << "oracle-credentials: the service " << service << " may not read " << file << ": " << refused
                << " (run srvIntegradorNDD /INSTALL in that folder)\n";
      return 1;
    }
  }
  return 0;
}
