// Registering the service with the system's service manager (Linux: a confined systemd unit, see
// posix/systemd_unit.h; Windows: the service control manager, started automatically with the
// system, run as the service's own virtual account), and reading back what an installed one may
// write.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace integrador::platform {

// What the manager is told. Paths are absolute, UTF-8, "/" separators.
struct ServiceDefinition {
  std::string name;         // srvIntegradorNDD<SrvID>
  std::string displayName;  // also the unit's description
  std::string executable;
  std::string dir;                   // the service folder (--dir)
  std::vector<std::string> folders;  // other folders it writes into (a confining manager allows them)
  // Those of `folders` that are made when missing, with their missing parents, and belong to the
  // service's account (the metrics file's: the service cannot make a folder outside its own).
  std::vector<std::string> madeFolders;
  int watchdogSeconds = 0;           // 0: no watchdog
  // Names in `dir`, by what the service does with them. A manager that runs the service as an
  // account of its own (Windows) gives that account access to each one that exists; the unit
  // lets the service write the whole of `dir` and changes no file.
  std::vector<std::string> ownFolders;   // folders it writes into (the log's)
  std::vector<std::string> ownFiles;     // files it rewrites (indice.txt, the exchange files)
  std::vector<std::string> secretFiles;  // files it only reads that hold passwords
};

// What an installation did: where the registration is kept, one line for each access given (and
// for an account kept), and one for each thing left undone (the service is registered all the same).
struct InstallReport {
  std::string where;
  std::vector<std::string> done;
  std::vector<std::string> warnings;
};

// Registers the service (replacing an earlier registration of the same name; on Windows one that
// starts another program or folder is stopped first, bounded as removeRegistration, and a line
// of the report says what it was): the unit file; on
// Windows the service control manager's entry, run as the virtual account NT SERVICE\<name> with
// its service SID in its token (an account an operator gave the service since, with "sc config",
// is kept), and that account given what it needs and no more: read and execute on the program's
// folder, creating entries in `dir` (what it creates is its own), modify on `ownFolders` and
// every folder of `folders`, modify on `ownFiles` and read on `secretFiles`, both of which become
// owner-only (SYSTEM, the administrators and the installing account, besides the service); and the
// event source of its Application event log entries (windows/event_log.h).
// Throws std::runtime_error with the system's reason when the service cannot be registered.
InstallReport installService(const ServiceDefinition& service);
// Gives `folder` the rules of a program's folder before the programs are copied in (the
// installer's first step): owned by the administrators, changed by SYSTEM and them alone, read and
// run by the users; what is below takes them. One line for what was done. Linux: nothing to do (a
// package's programs are root's). Throws std::runtime_error with the system's reason.
std::string protectProgramFolder(const std::string& folder);

// Removes the registration (stopping nothing: the caller stops the service first; on Windows also
// the event source) and returns where it was; throws std::runtime_error with the system's reason.
std::string uninstallService(const std::string& name);

// A registration of `service`'s folder under another name: a service whose program has the file
// name of `service.executable` and whose service folder is `service.dir`, left from before its
// SrvID changed or made by hand. Two of them would run on one folder. Windows: read from the
// service control manager, std::runtime_error when it cannot list them all (never "none" for
// "unknown"); Linux: none (a unit is found by its name only).
struct OtherRegistration {
  std::string name;
  std::string command;  // the command line it starts
  std::string state;    // "stopped", "running", "start pending"...
};
std::vector<OtherRegistration> otherRegistrationsOf(const ServiceDefinition& service);
// Stops that service (bounded: a minute beyond its wait hint without a move, three minutes at
// most) and removes it; one line on what was done (also when it would not stop: it is then removed
// once it stops). Throws std::runtime_error when it cannot be removed.
std::string removeRegistration(const std::string& name);

// Paths of `service` that the manager's confinement would hide from it, one text each.
std::vector<std::string> serviceInstallWarnings(const ServiceDefinition& service);

// An installed service as its manager keeps it.
struct InstalledService {
  std::string where;       // the unit file, the service control manager's entry
  bool readable = true;    // false: it is there but its definition cannot be read
  // Linux: the unit lets it write only into `writable` (and below). Windows: it runs as its own
  // virtual account, which writes where the folders' access rules let that account write.
  bool confined = false;
  std::vector<std::string> writable;
  // Windows: the account it runs as (NT SERVICE\<name>, LocalSystem...), empty for a unit; its
  // service folder (--dir, else the program's) in normalFolder's spelling.
  std::string account;
  std::string folder;
};
// Nothing when no service of that name is installed.
std::optional<InstalledService> installedService(const std::string& name);
// Whether a confined service may write into `folder`: Linux, a folder of `writable` holds it;
// Windows, the folder's access rules let the service's account (with the groups every virtual
// account is in) create files and folders there and read, rewrite and remove the files others
// put there, or, in its service folder, rewrite and remove the files it creates itself.
bool mayWriteInto(const InstalledService& service, const std::string& folder);

// What it costs that the service works in its program's own folder (`dir` is `program`'s folder):
// empty where it costs nothing (Linux: the unit lets the service write its folder, never the
// program's); on Windows, the text of a warning: what the service's account may create beside the
// program (a DLL, a program) is loaded or run by an administrator's console.
std::string sharedFolderCost(const std::string& program, const std::string& dir);

// Whether the service `name`'s account could have written the file at `path` (Windows: it owns
// it, or its rules let that account change it or its rules); such a file is never trusted by an
// elevated run. Linux: false (an elevated /INSTALL reads the folder list only to let a confined
// service write where its account's own permissions already rule).
bool writableByService(const std::string& path, const std::string& name);

// Why the file of passwords at `path` is exposed, for a warning; empty when it is not: on
// Windows, rules that let others than SYSTEM, the administrators and its owner read it; on Linux
// nothing is said here (the service's folder is its account's alone, mode 750, and --check fails
// an Oracle credential file that is not owner-only).
std::string secretExposure(const std::string& path);

// Whether the installed service's account may read the file at `path`, judged from the file's
// rules (Windows); a unit's service is not judged here (true).
bool mayRead(const InstalledService& service, const std::string& path);

// Lets the service `name` read the owner-only file at `path` (one of passwords its operator wrote):
// on Windows, an entry for its account (NT SERVICE\<name>) joins the file's rules, which stay
// owner-only otherwise; on Linux nothing changes (the file's owner reads it: the service's account
// must own it). Empty when done, else why not.
std::string letServiceRead(const std::string& path, const std::string& name);

// The security identifier Windows derives for the service `name`, the SID of its virtual account
// NT SERVICE\<name> and of the service in its token: "S-1-5-80-" and the SHA-1 digest of the name
// upper-cased in UTF-16LE, read as five 32-bit little-endian words. Computed alike on every
// system and without any lookup (none resolves it before the service exists). Empty for a name
// that is not ASCII: only ASCII letters are upper-cased here, and the names /INSTALL makes are
// identifiers.
std::string serviceSid(const std::string& name);

}  // namespace integrador::platform
