#include "platform/posix/systemd_unit.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/file_system.h"

namespace integrador::platform {
namespace {

// Runs systemctl with the given arguments, without a shell; true on exit code 0.
bool systemctl(std::initializer_list<const char*> args) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("systemctl"));
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::execvp("systemctl", argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool isBelow(const std::string& path, const std::string& folder) {
  const std::string p = normalFolder(path);
  const std::string f = normalFolder(folder);
  if (f == "/") return true;
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

// The service's own paths: the executable, the service folder and the other folders.
std::vector<std::string> ownPaths(const UnitSettings& unit) {
  std::vector<std::string> paths = {unit.executable, unit.dir};
  paths.insert(paths.end(), unit.folders.begin(), unit.folders.end());
  return paths;
}

bool anyBelow(const std::vector<std::string>& paths, std::initializer_list<const char*> folders) {
  for (const std::string& p : paths)
    for (const char* f : folders)
      if (isBelow(p, f)) return true;
  return false;
}

// One word of a unit file value as systemd reads it (quotes, C escapes), from `pos` on; false
// when only blanks remain.
bool nextUnitWord(const std::string& text, size_t& pos, std::string& word) {
  word.clear();
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos >= text.size()) return false;
  char quote = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quote == 0 && std::isspace(static_cast<unsigned char>(c))) break;
    if (c == quote) {
      quote = 0;
    } else if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == '\\' && pos + 1 < text.size()) {
      const char e = text[++pos];
      if (e == 'x' && pos + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos + 1])) &&
          std::isxdigit(static_cast<unsigned char>(text[pos + 2]))) {
        word += static_cast<char>(std::stoi(text.substr(pos + 1, 2), nullptr, 16));
        pos += 2;
      } else {
        word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
    } else {
      word += c;
    }
  }
  return true;
}

}  // namespace

std::string unitFolder() {
  const char* env = std::getenv("INTEGRADOR_UNIT_DIR");
  if (env != nullptr && *env != '\0') {
    const std::string folder = env;
    return folder.back() == '/' ? folder : folder + "/";
  }
  return "/etc/systemd/system/";
}

bool systemdRunning() { return followedStatus("/run/systemd/system").kind == EntryKind::Folder; }

// systemd is told about the unit only when it sits where systemd looks for units; a unit written
// into another folder (INTEGRADOR_UNIT_DIR) is the installer's to place.
static bool manageWithSystemctl() {
  const char* env = std::getenv("INTEGRADOR_UNIT_DIR");
  return (env == nullptr || *env == '\0') && systemdRunning();
}

std::string quoteExecArg(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // systemd specifiers
    if (c == '$') out += '$';  // environment variable expansion
    out += c;
  }
  return out + "\"";
}

std::string quoteUnitPath(const std::string& path, bool mayBeMissing) {
  std::string out = mayBeMissing ? "\"-" : "\"";
  for (const char c : normalFolder(path)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";  // systemd specifiers
    } else if (u < 0x20 || u == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::vector<std::string> unitWritablePaths(const std::string& unitText) {
  std::vector<std::string> paths;
  std::istringstream in(unitText);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 15, "ReadWritePaths=") != 0) continue;
    const std::string value = line.substr(start + 15);
    if (value.find_first_not_of(" \t") == std::string::npos) {
      paths.clear();  // an empty assignment resets the list
      continue;
    }
    size_t pos = 0;
    for (std::string word; nextUnitWord(value, pos, word);) {
      std::string path;
      for (size_t i = 0; i < word.size(); ++i) {
        path += word[i];
        if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') ++i;
      }
      path.erase(0, std::min(path.find_first_not_of("-+"), path.size()));
      if (!path.empty()) paths.push_back(normalFolder(path));
    }
  }
  return paths;
}

bool folderIsWritable(const std::string& folder, const std::vector<std::string>& writable) {
  return std::any_of(writable.begin(), writable.end(), [&](const std::string& w) { return isBelow(folder, w); });
}

Account folderOwner(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid == 0) return {};
  Account account;
  gid_t gid = st.st_gid;
  if (const passwd* pw = ::getpwuid(st.st_uid)) {
    account.user = pw->pw_name;
    gid = pw->pw_gid;
  } else {
    account.user = std::to_string(st.st_uid);
  }
  if (const group* gr = ::getgrgid(gid)) account.group = gr->gr_name;
  else account.group = std::to_string(gid);
  return account;
}

std::vector<std::string> hiddenPathWarnings(const UnitSettings& unit) {
  std::vector<std::string> warnings;
  for (const std::string& path : ownPaths(unit))
    if (anyBelow({path}, {"/tmp", "/var/tmp"}))
      warnings.push_back(normalFolder(path) + " lies in /tmp or /var/tmp: the service sees a private /tmp and /var/tmp of its own "
                                "(PrivateTmp=yes), not this path");
  return warnings;
}

std::string buildUnitText(const UnitSettings& unit) {
  std::string t;
  t += "[Unit]\n";
  t += "Description=" + unit.description + "\n";
  t += "Wants=network-online.target\n";
  t += "After=network-online.target\n";
  t += "\n[Service]\n";
  t += "Type=notify\n";
  t += "ExecStart=" + quoteExecArg(unit.executable) + " --dir " + quoteExecArg(unit.dir) + "\n";
  t += "Restart=on-failure\n";
  // The first cycle runs before the service reports ready, and a stop waits for a running cycle;
  // both are bounded by the network and database time-outs, not by systemd's defaults.
  t += "TimeoutStartSec=infinity\n";
  t += "TimeoutStopSec=30min\n";
  // Killed and restarted when its work stops moving for longer than any wait the configuration
  // allows (see watchdog.h for the rule).
  if (unit.watchdogSeconds > 0) t += "WatchdogSec=" + std::to_string(unit.watchdogSeconds) + "\n";
  // The embedded engine (Embarcado=1) keeps its lock files in a folder of this instance's own,
  // made empty by systemd at every start and removed at the stop, not in the machine-wide
  // /tmp/firebird that a Firebird server and every other program share. No other program needs
  // this folder to be kept out of the database: the engine locks the database file itself.
  t += "RuntimeDirectory=" + unit.name + "\n";
  t += "RuntimeDirectoryMode=0700\n";
  t += "Environment=FIREBIRD_LOCK=%t/" + unit.name + "\n";
  // The owner of the service folder, when that is not root: the account prepared for the service.
  if (!unit.user.empty()) {
    t += "User=" + unit.user + "\n";
    if (!unit.group.empty()) t += "Group=" + unit.group + "\n";
  }
  // Files the service creates (documents, archives, logs) are not for everyone to read.
  t += "UMask=0027\n";
  // The service parses documents from outside and holds database passwords: it gets no privilege
  // it could hand to a fault. It needs none: it reads and writes its own folders, opens TCP
  // connections and loads the database client libraries.
  t += "NoNewPrivileges=yes\n";
  t += "CapabilityBoundingSet=\n";
  t += "AmbientCapabilities=\n";
  t += "RestrictSUIDSGID=yes\n";
  // Writable: the service folder (Log/, exchange files), the folders of the configuration as they
  // were when this unit was written, and the runtime folder above; everything else read-only.
  // A configured folder missing at the start is skipped rather than keeping the service down (the
  // cycle logs the folder's error as it would without the unit).
  t += "ProtectSystem=strict\n";
  t += "ReadWritePaths=" + quoteUnitPath(unit.dir, false) + "\n";
  // A folder below the service folder is named too: when it is a symbolic link, the writable
  // place is where it leads.
  for (const std::string& folder : unit.folders)
    if (normalFolder(folder) != normalFolder(unit.dir)) t += "ReadWritePaths=" + quoteUnitPath(folder, true) + "\n";
  // Home folders are hidden, or only read-only when the executable or a folder of the service
  // lies in one (a hidden path could not be made writable again).
  t += std::string("ProtectHome=") + (anyBelow(ownPaths(unit), {"/home", "/root", "/run/user"}) ? "read-only" : "yes") +
       "\n";
  // The embedded engine writes its sort files into /tmp: a private one.
  t += "PrivateTmp=yes\n";
  t += "PrivateDevices=yes\n";
  t += "PrivateMounts=yes\n";
  t += "ProtectKernelTunables=yes\n";
  t += "ProtectKernelModules=yes\n";
  t += "ProtectKernelLogs=yes\n";
  t += "ProtectControlGroups=yes\n";
  t += "ProtectClock=yes\n";
  t += "ProtectHostname=yes\n";
  t += "ProtectProc=invisible\n";
  // Local sockets (the journal, the notification socket, ODBC drivers) and TCP over IPv4 and IPv6.
  t += "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n";
  t += "RestrictNamespaces=yes\n";
  t += "RestrictRealtime=yes\n";
  t += "LockPersonality=yes\n";
  t += "MemoryDenyWriteExecute=yes\n";
  t += "SystemCallArchitectures=native\n";
  // A call outside the set fails with EPERM, which the caller reports, instead of killing the
  // service in the middle of a cycle.
  t += "SystemCallFilter=@system-service\n";
  t += "SystemCallErrorNumber=EPERM\n";
  t += "\n[Install]\n";
  t += "WantedBy=multi-user.target\n";
  return t;
}

std::string installUnit(const UnitSettings& unit) {
  const std::string path = unitFolder() + unit.name + ".service";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(std::strerror(errno));
    out << buildUnitText(unit);
    out.flush();
    if (!out) throw std::runtime_error(std::strerror(errno));
  }
  if (manageWithSystemctl()) {
    systemctl({"daemon-reload"});
    if (!systemctl({"enable", (unit.name + ".service").c_str()}))
      throw std::runtime_error("systemctl enable " + unit.name + ".service failed");
  }
  return path;
}

std::string uninstallUnit(const std::string& name) {
  const std::string path = unitFolder() + name + ".service";
  if (manageWithSystemctl()) systemctl({"disable", (name + ".service").c_str()});
  if (::unlink(path.c_str()) != 0) throw std::runtime_error(std::strerror(errno));
  if (manageWithSystemctl()) systemctl({"daemon-reload"});
  return path;
}

}  // namespace integrador::platform
