// The folders the service writes into besides its own folder, as its configuration names them:
// a confining service manager (the systemd unit) lets the service write there and nowhere else.
#pragma once

#include <string>
#include <vector>

namespace integrador {

// The folders the configuration in getAppPath() names: PathRetornoERP, each folder of
// Folders.txt and, with [Firebird] Embarcado=1 on a Firebird back office, the folder of the
// database file, then the folder of [Params] ArquivoMetricas. Only absolute paths (a relative
// one names no fixed place for a service), in one spelling (platform::normalFolder), each once,
// in that order.
// With `untrusted` set, the files of the configuration the service `untrusted` names could have
// written itself (platform::writableByService) are left unread, each named in `skipped`: an
// elevated /INSTALL would otherwise let the service name the folders it is given.
std::vector<std::string> configuredFolders(const std::string& untrusted = "", std::vector<std::string>* skipped = nullptr);
// The folder of [Params] ArquivoMetricas in the same spelling, when that is an absolute path;
// empty otherwise (also when Parametros.ini is left unread as above). The service writes the
// file but cannot make its folder: /INSTALL makes it.
std::string configuredMetricsFolder(const std::string& untrusted = "");

}  // namespace integrador
