#include "platform/service_install.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "platform/file_system.h"
#include "platform/windows/access_rules.h"
#include "platform/windows/event_log.h"
#include "platform/windows/grant_plan.h"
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

// SeChangeNotifyPrivilege alone, as the manager wants the list: names ending in a NUL each, and
// one more NUL. (The embedded Firebird engine names its kernel objects in the session's own
// namespace when the token lacks SeCreateGlobalPrivilege, so that one is not asked for.)
std::wstring requiredPrivileges() { return std::wstring(L"SeChangeNotifyPrivilege") + L'\0' + L'\0'; }

SERVICE_SID_INFO sidTypeOf(SC_HANDLE handle) {
  DWORD size = 0;
  SERVICE_SID_INFO info{};
  if (!::QueryServiceConfig2W(handle, SERVICE_CONFIG_SERVICE_SID_INFO, reinterpret_cast<BYTE*>(&info), sizeof info,
                              &size))
    info.dwServiceSidType = SERVICE_SID_TYPE_NONE;
  return info;
}

bool restrictedSid(SC_HANDLE handle) { return sidTypeOf(handle).dwServiceSidType == SERVICE_SID_TYPE_RESTRICTED; }

bool hasServiceSid(SC_HANDLE handle) { return sidTypeOf(handle).dwServiceSidType != SERVICE_SID_TYPE_NONE; }

constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// Where `folder` leads, links and junctions followed to their end, in normalFolder's spelling (a
// share as "//server/share/..."); the folder itself when that cannot be read.
std::string resolvedFolder(const std::string& folder) {
  HANDLE h = ::CreateFileW(widePath(folder).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return normalFolder(folder);
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  ::CloseHandle(h);
  if (n == 0 || n >= path.size()) return normalFolder(folder);
  path.resize(n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
  return normalFolder(utf8FromWide(path));
}

// The first symbolic link or junction below `folder` (none followed), empty when there is none.
std::string firstLinkBelow(const std::string& folder) {
  std::vector<std::wstring> pending{widePath(folder)};
  while (!pending.empty()) {
    const std::wstring here = pending.back();
    pending.pop_back();
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileExW((here + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ::FindClose(find);
        return utf8FromWide(here + L"\\" + name);
      }
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) pending.push_back(here + L"\\" + name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  return {};
}

// How another computer knows this one: "DOMAIN\NAME$" in a domain, else "NAME$".
std::string computerAccount() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 2] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return "this computer's account";
  const std::wstring account = std::wstring(name, size) + L"$";
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  wchar_t domain[256];
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (::LookupAccountNameW(nullptr, account.c_str(), sid, &sidSize, domain, &domainSize, &use) && domainSize > 0)
    return utf8FromWide(std::wstring(domain, domainSize) + L"\\" + account);
  return utf8FromWide(account);
}

// What /INSTALL gives the service's account, each grant reported or its failure warned of.
class Grants {
 public:
  Grants(const ServiceDefinition& service, InstallReport& report)
      : account_(accountOf(service.name)), sid_(access::Sid::fromText(serviceSid(service.name))), report_(report) {}

  bool ready() const { return !sid_.empty(); }
  const access::Sid& sid() const { return sid_; }
  const std::string& account() const { return account_; }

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
  // SYSTEM and the administrators, and theirs (no entry, and no ownership, for the person who ran
  // /INSTALL, which would outlive that person's administrator rights). A file an earlier version
  // left readable by others becomes owner-only here, as the service could not make it so.
  void protect(const std::string& path, ACCESS_MASK rights, const std::string& what) {
    const DWORD error = access::replaceProtected(path, access::serviceFileAcl(sid_, rights), access::administrators());
    if (error != ERROR_SUCCESS)
      report_.warnings.push_back("cannot protect " + shown(path) + ": " + systemErrorText(error));
    else report_.done.push_back(account_ + ": " + what + " " + shown(path) +
                                " (nobody else but SYSTEM and the administrators)");
  }

  // A folder of the program's or the service's own: `acl`, protected, owned by the administrators,
  // spread below by the system; on the folder alone (and a warning) when a link or junction lies
  // below, which the spreading could go through.
  void ownFolder(const std::string& path, const access::Acl& acl, const std::string& before, const std::string& after) {
    const std::string link = firstLinkBelow(path);
    const access::Sid was = access::ownerOf(path);
    const DWORD error = link.empty() ? access::replaceFolderRules(path, acl, access::administrators())
                                     : access::replaceProtected(path, acl, access::administrators());
    if (error != ERROR_SUCCESS) {
      report_.warnings.push_back("cannot set the rules of " + shown(path) + ": " + systemErrorText(error));
      return;
    }
    // A folder someone else owned (made by a user where users may make folders) is the
    // administrators' now: its owner could otherwise change its rules back.
    static const access::Sid trustedInstaller =
        access::Sid::fromText("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
    const bool foreign = !was.empty() && !(was == access::administrators()) && !(was == access::localSystem()) &&
                         !(was == trustedInstaller);
    report_.done.push_back(before + shown(path) + after +
                           (foreign ? " (it was owned by " + was.text() + ": now by the administrators)" : ""));
    if (!link.empty())
      report_.warnings.push_back(shown(path) + " holds a link or junction (" + shown(link) +
                                 "): its rules were set on the folder alone, not below it");
  }

  // On the folder alone, never through a link: what is below keeps its rules.
  void giveHere(const std::string& path, ACCESS_MASK rights, DWORD inheritance, const std::string& what) {
    bool changed = false;
    const DWORD error = access::grantHere(path, sid_, rights, inheritance, changed);
    if (error != ERROR_SUCCESS)
      report_.warnings.push_back("cannot give " + account_ + " " + what + " " + shown(path) + ": " +
                                 systemErrorText(error));
    else report_.done.push_back(account_ + ": " + what + " " + shown(path) + " (and what is made in it from now on)");
  }

  void warn(const std::string& text) { report_.warnings.push_back(text); }

 private:
  std::string account_;
  access::Sid sid_;
  InstallReport& report_;
};

void giveAccess(const ServiceDefinition& service, InstallReport& report) {
  Grants grants(service, report);
  if (!grants.ready()) {
    grants.warn("the service name " + service.name + " has no service SID here: no access given to its account");
    return;
  }
  const std::string program = folderOf(service.executable);
  const std::string dir = normalFolder(service.dir.empty() ? program : service.dir);
  const std::string below = " (and below)";
  const auto inDir = [&dir](const std::string& name) { return dir + (dir.back() == '/' ? "" : "/") + name; };
  // A configured folder inside the data folder, whose readers (an ERP export reading ExpFiscal)
  // the data folder's own rules would shut out.
  std::string holds;
  for (const std::string& folder : service.folders)
    if (holds.empty() && !sameText(normalFolder(folder), dir) && folderWithin(normalFolder(folder), dir))
      holds = normalFolder(folder);
  const bool shared = sameText(dir, program);
  if (!shared) {
    // The program apart from its data: only the administrators change it, whatever folder it is in.
    grants.ownFolder(program, access::programFolderAcl(), "the program's folder ",
                     ": changed by SYSTEM and the administrators alone, read and run by the users (the service's "
                     "account among them)");
  }
  if (!shared && holds.empty()) {
    grants.ownFolder(dir, access::dataFolderAcl(grants.sid()), grants.account() + ": read, and create files and folders in ",
                     ", its data folder (and flush its names; nobody else but SYSTEM and the administrators)");
  } else {
    // The program's folder is also the service's (the layout of a store's earlier program), or the
    // data folder holds a configured folder: its rules are kept, the service's entries added.
    if (shared)
      report.done.push_back("the program's folder is also the service's: what the service's account may create "
                            "there is loaded or run by an administrator's console (--check warns of it)");
    else
      grants.warn(shown(dir) + " holds the configured folder " + shown(holds) +
                  ": its rules are kept for those who read it; Log\\ and the files of passwords are the service's alone");
    grants.give(program, access::kReadExecute, kInherited, "read and execute", below);
    if (!shared) grants.give(dir, access::kReadExecute, kInherited, "read and execute", below);
    // Beside the program: new entries only (never the program's own files); what it creates there is
    // its own to rewrite and remove (CREATOR OWNER).
    grants.give(dir, access::kCreateEntries | access::kFolderFlush, 0, "create files and folders in",
                " (and flush its names)");
    grants.give(dir, access::creatorOwner(), "CREATOR OWNER", access::kModify, kInherited | INHERIT_ONLY_ACE,
                "modify what it creates in", "");
  }
  for (const std::string& name : service.ownFolders) {
    const std::string path = inDir(name);
    // Made now, so that what an operator's console run writes there later inherits the rules too.
    if (entryStatus(path).kind == EntryKind::Missing) createFolder(path);
    grants.ownFolder(path, access::logFolderAcl(grants.sid()), grants.account() + ": modify ",
                     " (and below; nobody else but SYSTEM and the administrators)");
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
  const std::string computer = computerAccount();
  const std::string resolvedProgram = resolvedFolder(program);
  const std::string resolvedDir = resolvedFolder(dir);
  for (const std::string& configured : service.folders) {
    const std::string folder = normalFolder(configured);
    if (followedStatus(folder).kind != EntryKind::Folder) {
      grants.warn(shown(folder) + " is not a folder yet: create it and run /INSTALL again to let the service write there");
      continue;
    }
    FolderFacts facts;
    facts.configured = folder;
    facts.resolved = resolvedFolder(folder);
    facts.isLink = entryStatus(folder).kind == EntryKind::Link;
    if (!facts.isLink && facts.resolved.rfind("//", 0) != 0) facts.linkBelow = firstLinkBelow(folder);
    const GrantPlan plan = planGrant(facts, resolvedProgram, resolvedDir, computer);
    if (!plan.warning.empty()) grants.warn(plan.warning);
    if (plan.kind == GrantKind::Give) grants.give(folder, access::kModify, kInherited, "modify", below);
    else if (plan.kind == GrantKind::GiveHereOnly) grants.giveHere(folder, access::kModify, kInherited, "modify");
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
  // Each setting below is checked: one the manager refuses is a warning (the service is
  // registered all the same), never taken as done. A manager that has no such setting at all
  // (Wine's) is said on a line of its own, not warned of: no Windows lacks them.
  const auto configure = [&](DWORD level, void* info, const std::string& what) {
    if (::ChangeServiceConfig2W(handle.get(), level, info)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_LEVEL)
      report.done.push_back("this service control manager keeps no " + what + " (" + systemErrorText(error) + ")");
    else report.warnings.push_back("cannot set the service's " + what + ": " + systemErrorText(error));
    return false;
  };
  SERVICE_DESCRIPTIONW description{const_cast<wchar_t*>(display.c_str())};
  configure(SERVICE_CONFIG_DESCRIPTION, &description, "description");
  // Restarted a minute after it fails, as often as it fails (the failure count resets daily).
  SC_ACTION restart[] = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}, {SC_ACTION_RESTART, 60000}};
  SERVICE_FAILURE_ACTIONSW actions{};
  actions.dwResetPeriod = 86400;
  actions.cActions = 3;
  actions.lpsaActions = restart;
  configure(SERVICE_CONFIG_FAILURE_ACTIONS, &actions, "failure actions (a restart a minute after it fails)");
  SERVICE_FAILURE_ACTIONS_FLAG onErrorExit{TRUE};  // also when it stops with an error code
  configure(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrorExit, "failure actions on a stop with an error");
  // The privileges its token keeps, all others removed when it starts (SeImpersonatePrivilege
  // among them, which the SERVICE group would give it): it only traverses folders.
  std::wstring privileges = requiredPrivileges();
  SERVICE_REQUIRED_PRIVILEGES_INFOW required{privileges.data()};
  if (configure(SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &required, "required privileges"))
    report.done.push_back("its token keeps only " + utf8FromWide(privileges.substr(0, privileges.find(L'\0'))));
  // The service SID in its token whatever the account: what is granted to NT SERVICE\<name> still
  // reaches it should an operator run it as LocalSystem. Unrestricted, unless an operator made it
  // restricted (sc sidtype), which is kept: docs/installing.md says why it is not the default.
  SERVICE_SID_INFO sidInfo{static_cast<DWORD>(restrictedSid(handle.get()) ? SERVICE_SID_TYPE_RESTRICTED
                                                                         : SERVICE_SID_TYPE_UNRESTRICTED)};
  if (!::ChangeServiceConfig2W(handle.get(), SERVICE_CONFIG_SERVICE_SID_INFO, &sidInfo)) {
    if (::GetLastError() != ERROR_INVALID_LEVEL) fail("cannot give the service " + service.name + " its service SID");
    report.done.push_back("this service control manager keeps no service SID type (" +
                          systemErrorText(ERROR_INVALID_LEVEL) + "): only the account " + account +
                          " holds the service's access");
  } else if (sidInfo.dwServiceSidType == SERVICE_SID_TYPE_RESTRICTED) {
    report.done.push_back("service SID type restricted, as an operator set it with sc sidtype (kept)");
  }
  // The texts of its event log entries come from the executable's message table.
  registerEventSource(service.name, service.executable);
  giveAccess(service, report);
  return report;
}

std::string protectProgramFolder(const std::string& folder) {
  InstallReport report;
  Grants grants(ServiceDefinition{}, report);
  grants.ownFolder(normalFolder(folder), access::programFolderAcl(), "the program's folder ",
                   ": changed by SYSTEM and the administrators alone, read and run by the users");
  if (report.done.empty()) throw std::runtime_error(report.warnings.front());
  std::string said = report.done.front();
  for (const std::string& warning : report.warnings) said += "; " + warning;  // a link below: set on it alone
  return said;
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
  ServiceHandle manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  // The whole list, however many calls it takes (a service added meanwhile asks for more room).
  std::vector<BYTE> buffer;
  std::vector<std::wstring> names;
  std::vector<DWORD> states;
  DWORD resume = 0;
  for (;;) {
    DWORD needed = 0, count = 0;
    buffer.resize(buffer.size() < 65536 ? 65536 : buffer.size());
    const BOOL done = ::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                              buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                                              &resume, nullptr);
    if (!done && ::GetLastError() != ERROR_MORE_DATA) fail("cannot list the registered services");
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      names.emplace_back(entries[i].lpServiceName);
      states.push_back(entries[i].ServiceStatusProcess.dwCurrentState);
    }
    if (done) break;
    if (needed > buffer.size()) buffer.resize(needed);
  }
  const std::string dir = normalFolder(service.dir.empty() ? folderOf(service.executable) : service.dir);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = utf8FromWide(names[i]);
    if (sameText(name, service.name)) continue;
    ServiceHandle handle(::OpenServiceW(manager.get(), names[i].c_str(), SERVICE_QUERY_CONFIG));
    ServiceConfig config;
    if (!handle || !queryConfig(handle.get(), config)) {
      if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) continue;  // removed since it was listed
      fail("cannot read how the service " + name + " is registered");
    }
    size_t rest = 0;
    if (!sameText(fileNameOf(programOf(config.command, rest)), fileNameOf(service.executable))) continue;
    if (!sameText(serviceFolderOf(config.command), dir)) continue;
    found.push_back({name, config.command, stateText(states[i])});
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

std::string sharedFolderCost(const std::string& program, const std::string& dir) {
  if (!sameText(normalFolder(program), normalFolder(dir))) return {};
  return "the program's folder is also the service's: a DLL or a program its account may create there is loaded "
         "or run by an administrator's console (--check, /INSTALL, an upgrade); install with a data folder of its "
         "own (docs/installing.md, \"The program apart from its data\")";
}

bool writableByService(const std::string& path, const std::string& name) {
  const access::Sid sid = access::Sid::fromText(serviceSid(name));
  if (sid.empty()) return false;
  access::Rules rules;
  if (rules.read(path) != ERROR_SUCCESS) return true;  // unknown: not trusted
  std::vector<access::Sid> account = access::virtualAccountGroups();
  account.push_back(sid);
  return access::mayChange(access::ownerOf(path), rules.daclPresent(), rules.dacl(), account);
}

std::string secretExposure(const std::string& path) {
  bool ownerOnly = true;
  if (isOwnerOnly(path, ownerOnly) != 0 || ownerOnly) return {};
  return "readable by others: it holds passwords; run /INSTALL again to make it the service's and the "
         "administrators' alone";
}

namespace {

// What a confined service's virtual account holds (its SID and the groups every such account is
// in), and the rules of `path`; false when either cannot be had.
bool accountAndRules(const InstalledService& service, const std::string& path, std::vector<access::Sid>& account,
                     access::Rules& rules) {
  const size_t slash = service.account.find('\\');
  const access::Sid sid = access::Sid::fromText(serviceSid(service.account.substr(slash + 1)));
  if (sid.empty() || rules.read(path) != ERROR_SUCCESS) return false;
  account = access::virtualAccountGroups();
  account.push_back(sid);
  return true;
}

}  // namespace

bool mayRead(const InstalledService& service, const std::string& path) {
  if (!service.confined) return true;
  std::vector<access::Sid> account;
  access::Rules rules;
  return accountAndRules(service, path, account, rules) &&
         (access::effectiveRights(rules.daclPresent(), rules.dacl(), account, access::Target::Self) & FILE_READ_DATA) != 0;
}

std::string letServiceRead(const std::string& path, const std::string& name) {
  const access::Sid sid = access::Sid::fromText(serviceSid(name));
  if (sid.empty()) return "the service name " + name + " has no service SID";
  bool changed = false;
  const DWORD error = access::grantHere(path, sid, access::kRead, 0, changed);
  return error == ERROR_SUCCESS ? std::string() : systemErrorText(error);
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
  std::vector<access::Sid> account;
  access::Rules rules;
  if (!accountAndRules(service, folder, account, rules)) return false;
  // In its service folder it rewrites what it creates; elsewhere also the documents others put there.
  const bool ownEntriesOnly = !service.folder.empty() && sameText(normalFolder(folder), service.folder);
  return access::mayWorkIn(rules.daclPresent(), rules.dacl(), account, ownEntriesOnly);
}

}  // namespace integrador::platform
