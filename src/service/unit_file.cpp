#include "service/unit_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/files.h"

namespace integrador {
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

}  // namespace

std::string unitFolder() {
  const char* env = std::getenv("INTEGRADOR_UNIT_DIR");
  if (env != nullptr && *env != '\0') return withTrailingSeparator(env);
  return "/etc/systemd/system/";
}

bool systemdRunning() { return directoryExists("/run/systemd/system"); }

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

std::string buildUnitText(const std::string& name, const std::string& description, const std::string& executable,
                          const std::string& dir) {
  std::string t;
  t += "[Unit]\n";
  t += "Description=" + description + "\n";
  t += "Wants=network-online.target\n";
  t += "After=network-online.target\n";
  t += "\n[Service]\n";
  t += "Type=notify\n";
  t += "ExecStart=" + quoteExecArg(executable) + " --dir " + quoteExecArg(dir) + "\n";
  t += "Restart=on-failure\n";
  // The first cycle runs before the service reports ready, and a stop waits for a running cycle;
  // both are bounded by the network and database time-outs, not by systemd's defaults.
  t += "TimeoutStartSec=infinity\n";
  t += "TimeoutStopSec=30min\n";
  // The embedded engine (Embarcado=1) keeps its lock files in a folder of this instance's own,
  // made empty by systemd at every start and removed at the stop, not in the machine-wide
  // /tmp/firebird that a Firebird server and every other program share. No other program needs
  // this folder to be kept out of the database: the engine locks the database file itself.
  t += "RuntimeDirectory=" + name + "\n";
  t += "RuntimeDirectoryMode=0700\n";
  t += "Environment=FIREBIRD_LOCK=%t/" + name + "\n";
  t += "\n[Install]\n";
  t += "WantedBy=multi-user.target\n";
  return t;
}

std::string installUnit(const std::string& name, const std::string& description, const std::string& executable,
                        const std::string& dir) {
  const std::string path = unitFolder() + name + ".service";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(std::strerror(errno));
    out << buildUnitText(name, description, executable, dir);
    out.flush();
    if (!out) throw std::runtime_error(std::strerror(errno));
  }
  if (manageWithSystemctl()) {
    systemctl({"daemon-reload"});
    if (!systemctl({"enable", (name + ".service").c_str()}))
      throw std::runtime_error("systemctl enable " + name + ".service failed");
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

}  // namespace integrador
