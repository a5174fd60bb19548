#include "service/folder_hold.h"

#include <iostream>
#include <stdexcept>

#include "common/app_path.h"
#include "common/daily_log.h"
#include "service/TsrvIntegradorNDD.h"

namespace integrador {

std::string folderHolderText(bool once) {
  const std::string name = TsrvIntegradorNDD::serviceName();
  return std::string("srvIntegradorNDD ") + INTEGRADOR_VERSION + ", pid " + std::to_string(platform::currentProcessId()) +
         (once ? ", --once (service " + name + ")" : ", the service " + name) + " since " +
         formatLogDateTime(localNow());
}

std::optional<platform::FileHold> holdConfigurationFolder(bool once, std::string& refusal) {
  refusal.clear();
  const std::string path = getAppPath() + kFolderLockFileName;
  std::string heldBy;
  try {
    std::optional<platform::FileHold> hold = platform::holdLockFile(path, folderHolderText(once), heldBy);
    if (!hold) {
      refusal = "Another process works on the folder " + getAppPath() + ": " +
                (heldBy.empty() ? std::string("it holds ") + path : heldBy) +
                ". Nothing was done: stop it first, or give each process a folder of its own.";
    }
    return hold;
  } catch (const std::exception& e) {
    std::cerr << "Warning: " << e.what() << ": a second process on this folder would not be noticed" << std::endl;
    return platform::FileHold{};
  }
}

}  // namespace integrador
