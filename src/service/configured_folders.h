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
std::vector<std::string> configuredFolders();
// The folder of [Params] ArquivoMetricas in the same spelling, when that is an absolute path;
// empty otherwise. The service writes the file but cannot make its folder: /INSTALL makes it.
std::string configuredMetricsFolder();

}  // namespace integrador
