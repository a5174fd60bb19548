// One process per configuration folder: the service, from its start, and `--once`, for its
// cycle, hold the folder's "srvIntegradorNDD.lock", so two processes never import the same
// folders into the same database at once (two registrations of one folder, a console run beside
// the running service). The system gives the hold back when the process ends, however it ends:
// a service restarted after a crash or a kill is never kept out by its former self.
//
// holdConfigurationFolder takes the hold, writing who holds it into the file. Held by another
// process: nothing is taken and `refusal` says which process holds it (as it wrote itself). A
// folder where the file cannot be made (read-only) is not held: `refusal` stays empty and the
// warning goes to stderr, and the run goes on as it did before such holds existed.
#pragma once

#include <optional>
#include <string>

#include "platform/folder_lock.h"

namespace integrador {

inline constexpr const char* kFolderLockFileName = "srvIntegradorNDD.lock";

// Who holds the folder, as written into its lock file: "srvIntegradorNDD <version>, pid <pid>, the
// service <name> since <date time>" or "..., --once (service <name>) since <date time>".
std::string folderHolderText(bool once);

std::optional<platform::FileHold> holdConfigurationFolder(bool once, std::string& refusal);

}  // namespace integrador
