#include "service/configured_folders.h"

#include <algorithm>

#include "common/app_path.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/parameters.h"
#include "platform/file_system.h"

namespace integrador {
namespace {

// The folder holding the file `path`.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::pathSeparators());
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

RParametroSistema configuredParameters() {
  RParametroSistema p;
  const std::string iniPath = getAppPath() + "Parametros.ini";
  if (fileExists(iniPath)) readParameterKeys(IniFile(iniPath), p);
  else setMissingFileDefaults(p);
  return p;
}

std::string absoluteFolder(const std::string& folder) {
  return platform::isAbsolutePath(folder) ? platform::normalFolder(folder) : std::string();
}

}  // namespace

std::string configuredMetricsFolder() { return absoluteFolder(folderOf(configuredParameters().ArquivoMetricas)); }

std::vector<std::string> configuredFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    const std::string normal = absoluteFolder(folder);
    if (!normal.empty() && std::find(folders.begin(), folders.end(), normal) == folders.end()) folders.push_back(normal);
  };
  const RParametroSistema p = configuredParameters();
  add(p.PathRetornoERP);
  if (auto lines = readTextLines(getAppPath() + "Folders.txt"))
    for (const std::string& folder : TDM_INTEGRADOR::importFolders(*lines)) add(folder);
  if (p.FirebirdEmbarcado == 1 && p.BD != "ORACLE") add(folderOf(p.FirebirdBanco));
  // The metrics file is written under a temporary name beside it: its folder.
  add(folderOf(p.ArquivoMetricas));
  return folders;
}

}  // namespace integrador
