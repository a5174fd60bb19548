#include "service/configured_folders.h"

#include <algorithm>
#include <optional>

#include "common/app_path.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/parameters.h"
#include "platform/file_system.h"
#include "platform/service_install.h"

namespace integrador {
namespace {

// The folder holding the file `path`.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::pathSeparators());
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Whether `path` may be read for an elevated run: not when the service `untrusted` could have
// written it (it is then named in `skipped`).
bool trusted(const std::string& path, const std::string& untrusted, std::vector<std::string>* skipped) {
  if (untrusted.empty() || !fileExists(path) || !platform::writableByService(path, untrusted)) return true;
  if (skipped != nullptr) skipped->push_back(path);
  return false;
}

// The configuration's parameters; none (not even the defaults, which name folders too) from a
// Parametros.ini that is not trusted.
std::optional<RParametroSistema> configuredParameters(const std::string& untrusted,
                                                      std::vector<std::string>* skipped) {
  RParametroSistema p;
  const std::string iniPath = getAppPath() + "Parametros.ini";
  if (!trusted(iniPath, untrusted, skipped)) return std::nullopt;
  if (fileExists(iniPath)) readParameterKeys(IniFile(iniPath), p);
  else setMissingFileDefaults(p);
  return p;
}

std::string absoluteFolder(const std::string& folder) {
  return platform::isAbsolutePath(folder) ? platform::normalFolder(folder) : std::string();
}

}  // namespace

std::string configuredMetricsFolder(const std::string& untrusted) {
  const std::optional<RParametroSistema> p = configuredParameters(untrusted, nullptr);
  return p ? absoluteFolder(folderOf(p->ArquivoMetricas)) : std::string();
}

std::vector<std::string> configuredFolders(const std::string& untrusted, std::vector<std::string>* skipped) {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    const std::string normal = absoluteFolder(folder);
    if (!normal.empty() && std::find(folders.begin(), folders.end(), normal) == folders.end()) folders.push_back(normal);
  };
  const std::optional<RParametroSistema> p = configuredParameters(untrusted, skipped);
  if (p) add(p->PathRetornoERP);
  const std::string list = getAppPath() + "Folders.txt";
  if (trusted(list, untrusted, skipped))
    if (auto lines = readTextLines(list))
      for (const std::string& folder : TDM_INTEGRADOR::importFolders(*lines)) add(folder);
  if (p && p->FirebirdEmbarcado == 1 && p->BD != "ORACLE") add(folderOf(p->FirebirdBanco));
  // The metrics file is written under a temporary name beside it: its folder.
  if (p) add(folderOf(p->ArquivoMetricas));
  return folders;
}

}  // namespace integrador
