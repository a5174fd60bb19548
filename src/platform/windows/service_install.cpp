#include "platform/service_install.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "platform/file_system.h"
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

}  // namespace

std::string installService(const ServiceDefinition& service) {
  // The service keeps its files beside the executable; another folder is named on its command line.
  std::wstring command = quoted(service.executable);
  if (!service.dir.empty() && normalFolder(service.dir) != folderOf(service.executable))
    command += L" --dir " + quoted(normalFolder(service.dir));
  const std::wstring name = wideFromUtf8(service.name);
  const std::wstring display = wideFromUtf8(service.displayName);
  ServiceHandle manager = openManager(SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT);
  ServiceHandle handle(::CreateServiceW(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                        command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!handle) {
    if (::GetLastError() != ERROR_SERVICE_EXISTS) fail("cannot create the service " + service.name);
    handle.reset(::OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!handle) fail("cannot open the service " + service.name);
    if (!::ChangeServiceConfigW(handle.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, display.c_str()))
      fail("cannot change the service " + service.name);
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
  return placeOf(service.name);
}

std::string uninstallService(const std::string& name) {
  ServiceHandle manager = openManager(SC_MANAGER_CONNECT);
  ServiceHandle handle(::OpenServiceW(manager.get(), wideFromUtf8(name).c_str(), DELETE));
  if (!handle) fail("cannot open the service " + name);
  if (!::DeleteService(handle.get())) fail("cannot delete the service " + name);
  return placeOf(name);
}

std::vector<std::string> serviceInstallWarnings(const ServiceDefinition&) { return {}; }

std::optional<InstalledService> installedService(const std::string& name) {
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return std::nullopt;
  ServiceHandle handle(::OpenServiceW(manager.get(), wideFromUtf8(name).c_str(), SERVICE_QUERY_CONFIG));
  if (!handle) return std::nullopt;
  InstalledService installed;
  installed.where = placeOf(name);
  return installed;  // the manager sets no limit on the folders a service writes
}

bool mayWriteInto(const InstalledService& service, const std::string&) { return !service.confined; }

}  // namespace integrador::platform
