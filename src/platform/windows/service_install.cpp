#include "platform/service_install.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "platform/file_system.h"
#include "platform/windows/access_rules.h"
#include "platform/windows/event_log.h"
#include "platform/windows/wide_text.h"

namespace integrador::platform {
namespace {

struct HandleCloser {
  void operator()(SC_HANDLE h) const { ::CloseServiceHandle(h); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, HandleCloser>;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + systemErrorText(::GetLastError()));
}

ServiceHandle openManager(DWORD access) {
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) fail("cannot open the service control manager");
  return manager;
}

std::string placeOf(const std::string& name) { return "service control manager, service " + name; }

// The folder holding `path`, as normalFolder spells it.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : normalFolder(path.substr(0, slash + 1));
}

std::wstring quoted(const std::string& path) {
  std::wstring text = widePath(path);
  return L"\"" + text + L"\"";
}

// A path as Windows writes it, for the operator.
std::string shown(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::wstring upper(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool sameText(const std::string& a, const std::string& b) { return upper(wideFromUtf8(a)) == upper(wideFromUtf8(b)); }

// Whether the folder `inner` is `outer` or lies below it (both as normalFolder spells them).
bool isWithin(const std::string& inner, const std::string& outer) {
  const std::wstring in = upper(wideFromUtf8(inner));
  std::wstring out = upper(wideFromUtf8(outer));
  if (in == out) return true;
  if (out.empty() || out.back() != L'/') out += L'/';
  return in.compare(0, out.size(), out) == 0;
}

// A drive's root ("C:/") or a share's ("//server/share"): an entry there would spread to a whole disk.
bool isRoot(const std::string& folder) {
  if (folder.size() <= 3 && folder.size() >= 2 && folder[1] == ':') return true;
  if (folder.rfind("//", 0) != 0) return false;
  const size_t server = folder.find('/', 2);
  return server == std::string::npos || folder.find('/', server + 1) == std::string::npos;
}

std::string accountOf(const std::string& name) { return "NT SERVICE\\" + name; }

struct ServiceConfig {
  std::string account;  // empty: LocalSystem
  std::string command;
};

bool queryConfig(SC_HANDLE handle, ServiceConfig& config) {
  DWORD size = 0;
  ::QueryServiceConfigW(handle, nullptr, 0, &size);
  std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
  auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!::QueryServiceConfigW(handle, raw, static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size)) return false;
  config.account = raw->lpServiceStartName != nullptr ? utf8FromWide(raw->lpServiceStartName) : std::string();
  config.command = raw->lpBinaryPathName != nullptr ? utf8FromWide(raw->lpBinaryPathName) : std::string();
  return true;
}

// The program a service command starts (its first word, unquoted), and where the rest begins.
std::string programOf(const std::string& command, size_t& rest) {
  if (command.rfind('"', 0) == 0) {
    const size_t end = command.find('"', 1);
    rest = end == std::string::npos ? command.size() : end + 1;
    return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  rest = command.find(' ');
  return command.substr(0, rest);
}

// The service folder of a command installService wrote: the one after --dir, else the program's.
std::string serviceFolderOf(const std::string& command) {
  size_t rest = 0;
  const std::string program = programOf(command, rest);
  const std::string dirSwitch = " --dir \"";
  const size_t dir = rest < command.size() ? command.find(dirSwitch, rest) : std::string::npos;
  if (dir == std::string::npos) return folderOf(program);
  const size_t start = dir + dirSwitch.size();
  const size_t end = command.find('"', start);
  return normalFolder(command.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stateText(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    default: return "state " + std::to_string(state);
  }
}

SERVICE_STATUS statusOf(SC_HANDLE handle) {
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(handle, &status)) status.dwCurrentState = 0;
  return status;
}

// Asks the service to stop and waits while its state or checkpoint moves at least once in its
// wait hint and a minute, three minutes at most. The state it ended in.
DWORD stopBounded(SC_HANDLE handle) {
  SERVICE_STATUS status = statusOf(handle);
  if (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == 0) return status.dwCurrentState;
  ::ControlService(handle, SERVICE_CONTROL_STOP, &status);
  const ULONGLONG started = ::GetTickCount64();
  ULONGLONG moved = started;
  DWORD last = 0;
  for (status = statusOf(handle); status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != 0;
       status = statusOf(handle)) {
    const DWORD now = status.dwCurrentState << 24 ^ status.dwCheckPoint;
    if (now != last) {
      last = now;
      moved = ::GetTickCount64();
    }
    if (::GetTickCount64() - moved > status.dwWaitHint + 60000ULL || ::GetTickCount64() - started > 180000ULL) break;
    ::Sleep(250);
  }
  return status.dwCurrentState;
}

bool hasServiceSid(SC_HANDLE handle) {
  DWORD size = 0;
  SERVICE_SID_INFO info{};
  return ::QueryServiceConfig2W(handle, SERVICE_CONFIG_SERVICE_SID_INFO, reinterpret_cast<BYTE*>(&info), sizeof info,
                                &size) &&
         info.dwServiceSidType == SERVICE_SID_TYPE_UNRESTRICTED;
}

// What /INSTALL gives the service's account, each grant reported or its failure warned of.
class Grants {
 public:
  Grants(const ServiceDefinition& service, InstallReport& report)
      : account_(accountOf(service.name)), sid_(access::Sid::fromText(serviceSid(service.name))), report_(report) {}

  bool ready() const { return !sid_.empty(); }

  void give(const std::string& path, const access::Sid& who, const std::string& whoName, ACCESS_MASK rights,
            DWORD inheritance, const std::string& what, const std::string& where) {
    bool changed = false;
    const DWORD error = access::grant(path, who, rights, inheritance, changed);
    if (error != ERROR_SUCCESS)
      report_.warnings.push_back("cannot give " + whoName + " " + what + " " + shown(path) + ": " +
                                 systemErrorText(error));
    else report_.done.push_back(whoName + ": " + what + " " + shown(path) + where);
  }
  void give(const std::string& path, ACCESS_MASK rights, DWORD inheritance, const std::string& what,
            const std::string& where) {
    give(path, sid_, account_, rights, inheritance, what, where);
  }

  // A file of the service's alone, `what` (read, modify) for its account: kept from everyone but
  // SYSTEM, the administrators and the account installing. A file an earlier version left readable
  // by others becomes owner-only here, as the service, which does not own it, could not make it so.
  void protect(const std::string& path, ACCESS_MASK rights, const std::string& what) {
    const access::Sid installer = access::Sid::processUser();
    const DWORD error = access::replaceProtected(path, access::ownerOnlyAcl(installer, {{sid_, rights}}));
    if (error != ERROR_SUCCESS)
      report_.warnings.push_back("cannot protect " + shown(path) + ": " + systemErrorText(error));
    else report_.done.push_back(account_ + ": " + what + " " + shown(path) + " (nobody else but SYSTEM, the " +
                                "administrators and " + currentUserName() + ")");
  }

  void warn(const std::string& text) { report_.warnings.push_back(text); }

 private:
  std::string account_;
  access::Sid sid_;
  InstallReport& report_;
};

constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

void giveAccess(const ServiceDefinition& service, InstallReport& report) {
  Grants grants(service, report);
  if (!grants.ready()) {
    grants.warn("the service name " + service.name + " has no service SID here: no access given to its account");
    return;
  }
  const std::string program = folderOf(service.executable);
  const std::string dir = normalFolder(service.dir.empty() ? program : service.dir);
  const std::string below = " (and below)";
  grants.give(program, access::kReadExecute, kInherited, "read and execute", below);
  if (!sameText(dir, program)) grants.give(dir, access::kReadExecute, kInherited, "read and execute", below);
  // Beside the program: new entries only (never the program's own files); what it creates there is
  // its own to rewrite and remove (CREATOR OWNER).
  grants.give(dir, access::kCreateEntries, 0, "create files and folders in", "");
  grants.give(dir, access::creatorOwner(), "CREATOR OWNER", access::kModify, kInherited | INHERIT_ONLY_ACE,
              "modify what it creates in", "");
  const auto inDir = [&dir](const std::string& name) { return dir + (dir.back() == '/' ? "" : "/") + name; };
  for (const std::string& name : service.ownFolders) {
    const std::string path = inDir(name);
    // Made now, so that what an operator's console run writes there later inherits the grant too.
    if (entryStatus(path).kind == EntryKind::Missing) createFolder(path);
    grants.give(path, access::kModify, kInherited, "modify", below);
  }
  for (const std::string& name : service.ownFiles) {
    const std::string path = inDir(name);
    if (entryStatus(path).kind == EntryKind::Regular) grants.protect(path, access::kModify, "modify");
  }
  for (const std::string& name : service.secretFiles) {
    const std::string path = inDir(name);
    if (entryStatus(path).kind == EntryKind::Regular) grants.protect(path, access::kRead, "read");
  }
  for (const std::string& folder : service.madeFolders) {
    std::vector<std::string> made;
    const int error = createFolders(folder, made);
    for (const std::string& level : made) report.done.push_back("made the folder " + shown(level));
    if (error != 0) grants.warn("cannot make the folder " + shown(folder) + ": " + errorText(error));
  }
  for (const std::string& configured : service.folders) {
    const std::string folder = normalFolder(configured);
    if (followedStatus(folder).kind != EntryKind::Folder)
      grants.warn(shown(folder) + " is not a folder yet: create it and run /INSTALL again to let the service write there");
    else if (isRoot(folder))
      grants.warn(shown(folder) + " is a whole disk: give the service's account modify on it by hand (icacls) if it must");
    else if (sameText(folder, dir))
      continue;  // the service folder: what it creates there is its own already (above)
    else if (isWithin(program, folder))
      grants.warn(shown(folder) + " holds the program: the service may not change it; name a folder of its own");
    else grants.give(folder, access::kModify, kInherited, "modify", below);
  }
}

}  // namespace

InstallReport installService(const ServiceDefinition& service) {
  // The service keeps its files beside the executable; another folder is named on its command line.
  std::wstring command = quoted(service.executable);
  if (!service.dir.empty() && normalFolder(service.dir) != folderOf(service.executable))
    command += L" --dir " + quoted(normalFolder(service.dir));
  const std::wstring name = wideFromUtf8(service.name);
  const std::wstring display = wideFromUtf8(service.displayName);
  // Its own virtual account, which needs no password and belongs to no one else.
  const std::string account = accountOf(service.name);
  const std::wstring wideAccount = wideFromUtf8(account);
  InstallReport report;
  report.where = placeOf(service.name);
  ServiceHandle manager = openManager(SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT);
  ServiceHandle handle(::CreateServiceW(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                        command.c_str(), nullptr, nullptr, nullptr, wideAccount.c_str(), nullptr));
  if (!handle) {
    if (::GetLastError() != ERROR_SERVICE_EXISTS) fail("cannot create the service " + service.name);
    handle.reset(::OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!handle) fail("cannot open the service " + service.name);
    // An account an operator chose with "sc config" after an installation of this program (which
    // gave the service its SID) stays; one from before (LocalSystem) becomes the virtual account.
    ServiceConfig config;
    const bool known = queryConfig(handle.get(), config);
    // A registration of this name that starts another program or folder (the program a store ran
    // before, an installation elsewhere): said, and stopped before it is taken over.
    if (known && !sameText(config.command, utf8FromWide(command))) {
      const std::string was = stateText(statusOf(handle.get()).dwCurrentState);
      const DWORD now = stopBounded(handle.get());
      const std::string line = "replaces the registration of this name that started " + config.command + " (" + was +
                               (was == "stopped" ? ")" : ", " + stateText(now) + " now)");
      if (now == SERVICE_STOPPED || now == 0) report.done.push_back(line);
      else report.warnings.push_back(line + ": it did not stop; stop it (net stop) before starting this one");
    }
    const bool keep = known && hasServiceSid(handle.get()) && !sameText(config.account, account);
    if (!::ChangeServiceConfigW(handle.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                command.c_str(), nullptr, nullptr, nullptr, keep ? nullptr : wideAccount.c_str(),
                                nullptr, display.c_str()))
      fail("cannot change the service " + service.name);
    if (keep)
      report.done.push_back("runs as " + (config.account.empty() ? std::string("LocalSystem") : config.account) +
                            ", as an operator set it with sc config (kept)");
  }
  SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(display.c_str())};
  ::ChangeServiceConfig2W(handle.get(), SERVICE_CONFIG_DESCRIPTION, &description);
  // Restarted a minute after it fails, as often as it fails (the failure count resets daily).
  SC_ACTION restart[] = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW actions{};
  actions.dwResetPeriod = 86400;
  actions.cActions = 3;
  actions.lpsaActions = restart;
  ::ChangeServiceConfig2W(handle.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
  SERVICE_FAILURE_ACTIONS_FLAG onErrorExit{TRUE};  // also when it stops with an error code
  ::ChangeServiceConfig2W(handle.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrorExit);
  // The service SID in its token whatever the account: what is granted to NT SERVICE\<name> still
  // reaches it should an operator run it as LocalSystem.
  SERVICE_SID_INFO sidInfo{SERVICE_SID_TYPE_UNRESTRICTED};
  if (!::ChangeServiceConfig2W(handle.get(), SERVICE_CONFIG_SERVICE_SID_INFO, &sidInfo)) {
    if (::GetLastError() != ERROR_INVALID_LEVEL) fail("cannot give the service " + service.name + " its service SID");
    report.warnings.push_back("this service control manager keeps no service SID type (" +
                              systemErrorText(ERROR_INVALID_LEVEL) + "): only the account " + account +
                              " holds the service's access");
  }
  // The texts of its event log entries come from the executable's message table.
  registerEventSource(service.name, service.executable);
  giveAccess(service, report);
  return report;
}

std::string uninstallService(const std::string& name) {
  ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
  ServiceHandle handle(::OpenServiceW(manager.get(), wideFromUtf8(name).c_str(), DELETE));
  if (!handle) fail("cannot open the service " + name);
  if (!::DeleteService(handle.get())) fail("cannot delete the service " + name);
  removeEventSource(name);
  return placeOf(name);
}

std::vector<std::string> serviceInstallWarnings(const ServiceDefinition&) { return {}; }

std::vector<OtherRegistration> otherRegistrationsOf(const ServiceDefinition& service) {
  std::vector<OtherRegistration> found;
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return found;
  DWORD needed = 0, count = 0, resume = 0;
  ::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed,
                          &count, &resume, nullptr);
  std::vector<BYTE> buffer(needed + 4096);
  resume = 0;
  if (!::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr))
    return found;
  const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  const std::string dir = normalFolder(service.dir.empty() ? folderOf(service.executable) : service.dir);
  for (DWORD i = 0; i < count; ++i) {
    const std::string name = utf8FromWide(entries[i].lpServiceName);
    if (sameText(name, service.name)) continue;
    ServiceHandle handle(::OpenServiceW(manager.get(), entries[i].lpServiceName, SERVICE_QUERY_CONFIG));
    ServiceConfig config;
    if (!handle || !queryConfig(handle.get(), config)) continue;
    size_t rest = 0;
    if (!sameText(fileNameOf(programOf(config.command, rest)), fileNameOf(service.executable))) continue;
    if (!sameText(serviceFolderOf(config.command), dir)) continue;
    found.push_back({name, config.command, stateText(entries[i].ServiceStatusProcess.dwCurrentState)});
  }
  return found;
}

std::string removeRegistration(const std::string& name) {
  ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
  ServiceHandle handle(::OpenServiceW(manager.get(), wideFromUtf8(name).c_str(),
                                      DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!handle) fail("cannot open the service " + name);
  const DWORD state = stopBounded(handle.get());
  if (!::DeleteService(handle.get())) fail("cannot delete the service " + name);
  removeEventSource(name);
  return state == SERVICE_STOPPED || state == 0
             ? "removed the service " + name + ", another registration of this folder"
             : "marked the service " + name + ", another registration of this folder, for removal: it did not stop (" +
                   stateText(state) + "), and goes once it stops";
}

std::optional<InstalledService> installedService(const std::string& name) {
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return std::nullopt;
  ServiceHandle handle(::OpenServiceW(manager.get(), wideFromUtf8(name).c_str(), SERVICE_QUERY_CONFIG));
  if (!handle) return std::nullopt;
  InstalledService installed;
  installed.where = placeOf(name);
  ServiceConfig config;
  if (!queryConfig(handle.get(), config)) {
    installed.readable = false;
    return installed;
  }
  installed.account = config.account.empty() ? "LocalSystem" : config.account;
  installed.folder = serviceFolderOf(config.command);
  // Its own virtual account writes where the folders' rules let it; any other account (LocalSystem,
  // an operator's) is not judged here.
  installed.confined = sameText(installed.account, accountOf(name));
  return installed;
}

bool mayWriteInto(const InstalledService& service, const std::string& folder) {
  if (!service.confined) return true;
  const size_t slash = service.account.find('\\');
  const access::Sid sid = access::Sid::fromText(serviceSid(service.account.substr(slash + 1)));
  access::Rules rules;
  if (sid.empty() || rules.read(folder) != ERROR_SUCCESS) return false;
  std::vector<access::Sid> account = access::virtualAccountGroups();
  account.push_back(sid);
  // In its service folder it rewrites what it creates; elsewhere also the documents others put there.
  const bool ownEntriesOnly = !service.folder.empty() && sameText(normalFolder(folder), service.folder);
  return access::mayWorkIn(rules.daclPresent(), rules.dacl(), account, ownEntriesOnly);
}

}  // namespace integrador::platform
