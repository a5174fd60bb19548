#include "platform/service_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/file_system.h"
#include "platform/posix/systemd_unit.h"

namespace integrador::platform {
namespace {

UnitSettings unitOf(const ServiceDefinition& service) {
  UnitSettings unit;
  unit.name = service.name;
  unit.description = service.displayName;
  unit.executable = service.executable;
  unit.dir = service.dir;
  unit.folders = service.folders;
  unit.watchdogSeconds = service.watchdogSeconds;
  // Runs as the account that owns the service folder: the one prepared for the service.
  const Account owner = folderOwner(service.dir);
  unit.user = owner.user;
  unit.group = owner.group;
  return unit;
}

// Makes the missing folders of `service.madeFolders`, each given to the owner of the service
// folder (the account the unit runs as), so that the service can write there.
void makeFolders(const ServiceDefinition& service, InstallReport& report) {
  struct stat owner {};
  const bool ownerKnown = ::stat(service.dir.c_str(), &owner) == 0;
  for (const std::string& folder : service.madeFolders) {
    std::vector<std::string> made;
    const int error = createFolders(folder, made);
    for (const std::string& level : made) {
      // lchown: a folder swapped for a link meanwhile (its parent may be writable by others) gives
      // nothing away, only the link.
      if (ownerKnown && ::lchown(level.c_str(), owner.st_uid, owner.st_gid) != 0)
        report.warnings.push_back("cannot give " + level + " to the service's account: " + errorText(errno));
      report.done.push_back("made the folder " + level);
    }
    if (error != 0) report.warnings.push_back("cannot make the folder " + folder + ": " + errorText(error));
  }
}

}  // namespace

InstallReport installService(const ServiceDefinition& service) {
  InstallReport report;
  makeFolders(service, report);
  report.where = installUnit(unitOf(service));
  return report;
}

std::string uninstallService(const std::string& name) { return uninstallUnit(name); }

std::vector<std::string> serviceInstallWarnings(const ServiceDefinition& service) {
  return hiddenPathWarnings(unitOf(service));
}

std::optional<InstalledService> installedService(const std::string& name) {
  InstalledService installed;
  installed.where = unitFolder() + name + ".service";
  if (followedStatus(installed.where).kind != EntryKind::Regular) return std::nullopt;
  installed.confined = true;
  int error = 0;
  OpenFile file = OpenFile::forReading(installed.where, error, OpenFile::Links::Follow);
  std::string text;
  char buffer[16 * 1024];
  for (int64_t n; file.isOpen() && (n = file.read(buffer, sizeof buffer, error)) != 0;) {
    if (n < 0) {
      file.close();
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  if (!file.isOpen()) {
    installed.readable = false;
    return installed;
  }
  installed.writable = unitWritablePaths(text);
  return installed;
}

bool mayWriteInto(const InstalledService& service, const std::string& folder) {
  return !service.confined || folderIsWritable(folder, service.writable);
}

std::vector<OtherRegistration> otherRegistrationsOf(const ServiceDefinition&) { return {}; }

std::string letServiceRead(const std::string&, const std::string&) { return {}; }

std::string sharedFolderCost(const std::string&, const std::string&) { return {}; }

std::string protectProgramFolder(const std::string& folder) {
  return folder + ": nothing to do here (a package's programs belong to root)";
}

bool mayRead(const InstalledService&, const std::string&) { return true; }

std::string secretExposure(const std::string&) { return {}; }

bool writableByService(const std::string&, const std::string&) { return false; }

std::string removeRegistration(const std::string& name) {
  throw std::runtime_error("no other registration of " + name + " is known here");
}

}  // namespace integrador::platform
