#include "platform/service_host.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/file_system.h"
#include "platform/windows/event_log.h"
#include "platform/windows/service_states.h"

namespace integrador::platform {
namespace {

// How long the service control manager is told to wait between two signs of life while the
// service starts (the start delay and the first cycle) or stops (the running cycle's end);
// notifyAlive, called while the work moves on, gives them. Until workWatch learns the watchdog
// period of the configuration, a minute.
constexpr DWORD kFirstWaitHintMs = 60000;

void (*g_onStop)() = nullptr;
HANDLE g_stopEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset: one wait takes it

// The state the service control manager was last told, when it runs the process.
std::mutex g_statusMutex;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
DWORD g_waitHintMs = kFirstWaitHintMs;
// Set once a stalled service is ending: the process ends from the thread that noticed the stall.
std::atomic<bool> g_ending{false};

bool isPending(DWORD state) { return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING; }

// Tells the manager `state`, unless the order of states forbids it (service_states.h): after a
// stop taken during the start, the start's end is not reported; after the end, nothing.
void report(DWORD state, DWORD exitCode = NO_ERROR) {
  std::lock_guard<std::mutex> lock(g_statusMutex);
  if (g_statusHandle == nullptr) return;
  if (!mayReportState(g_status.dwCurrentState, state)) return;
  const bool samePending = isPending(state) && state == g_status.dwCurrentState;
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  // A stop is taken while starting too: during the start delay it ends the service at once, during
  // the first cycle it is served when the cycle ends.
  const bool acceptsStop = state == SERVICE_RUNNING || state == SERVICE_START_PENDING;
  g_status.dwControlsAccepted = acceptsStop ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  g_status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  g_status.dwServiceSpecificExitCode = exitCode;
  // The checkpoint of a pending state only grows while the state lasts.
  g_status.dwCheckPoint = !isPending(state) ? 0 : samePending ? g_status.dwCheckPoint + 1 : 1;
  g_status.dwWaitHint = isPending(state) ? g_waitHintMs : 0;
  ::SetServiceStatus(g_statusHandle, &g_status);
}

void requestStop() {
  if (g_onStop != nullptr) g_onStop();
  ::SetEvent(g_stopEvent);
}

BOOL WINAPI onConsoleControl(DWORD control) {
  switch (control) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      requestStop();
      return TRUE;
    default:
      return FALSE;
  }
}

DWORD WINAPI onServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING);
      requestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

const std::function<int()>* g_body = nullptr;
int g_exitCode = 0;

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
  const wchar_t* name = argc > 0 && argv != nullptr ? argv[0] : L"";
  {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    g_statusHandle = ::RegisterServiceCtrlHandlerExW(name, onServiceControl, nullptr);
  }
  if (g_statusHandle == nullptr) {
    g_exitCode = 1;
    return;
  }
  report(SERVICE_START_PENDING);
  g_exitCode = (*g_body)();
  report(SERVICE_STOPPED, static_cast<DWORD>(g_exitCode));
}

}  // namespace

void takeStopRequests(void (*onStop)()) {
  g_onStop = onStop;
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool waitForStopRequest(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count() < 0 ? 0 : timeout.count();
  return ::WaitForSingleObject(g_stopEvent, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

int runServiceHost(const std::function<int()>& body) {
  g_body = &body;
  wchar_t noName[] = L"";  // a process of one service: the manager gives the name to serviceMain
  SERVICE_TABLE_ENTRYW table[] = {{noName, serviceMain}, {nullptr, nullptr}};
  if (::StartServiceCtrlDispatcherW(table)) {
    // A stalled service reports its end before the process ends: the dispatcher may return
    // meanwhile, and nothing may run the exit code under the stalled thread.
    while (g_ending.load()) ::Sleep(INFINITE);
    return g_exitCode;
  }
  // Started by hand (a console), not by the service control manager: the work runs here, and
  // the console is told so (what it runs is not the installed service).
  if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
    writeStandardError({"Not started by the service control manager: the service runs in this console until "
                        "Ctrl+C, which lets its running cycle end. To run it as a service: /INSTALL, then "
                        "net start; one cycle: --once.\n"});
  return body();
}

void notifyReady() { report(SERVICE_RUNNING); }

void notifyStopping() { report(SERVICE_STOP_PENDING); }

void notifyStatus(const std::string&) {}

void notifyStartFailure(const std::string& name, const std::string& message) {
  reportServiceEvent(name.empty() ? "srvIntegradorNDD" : name, ServiceEvent::StartFailed, message);
}

void notifyAlive() {
  std::lock_guard<std::mutex> lock(g_statusMutex);
  if (g_statusHandle == nullptr) return;
  if (!isPending(g_status.dwCurrentState)) return;
  ++g_status.dwCheckPoint;
  ::SetServiceStatus(g_statusHandle, &g_status);
}

// The service control manager has no watchdog: under it the service ends itself on a stall, and
// the period is also the wait hint of a pending start or stop (the heartbeat advances the
// checkpoint while the work moves on, and a stall ends the service within that time).
WorkWatch workWatch(std::chrono::seconds configured) {
  std::lock_guard<std::mutex> lock(g_statusMutex);
  if (g_statusHandle == nullptr || configured.count() <= 0) return {};
  g_waitHintMs = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(configured).count());
  if (isPending(g_status.dwCurrentState)) {
    g_status.dwWaitHint = g_waitHintMs;
    ++g_status.dwCheckPoint;
    ::SetServiceStatus(g_statusHandle, &g_status);
  }
  WorkWatch watch;
  watch.period = configured;
  watch.endItselfOnStall = true;
  return watch;
}

void endStalledService(const std::string& name, const std::string& message, int exitCode) {
  g_ending.store(true);
  reportServiceEvent(name.empty() ? "srvIntegradorNDD" : name, ServiceEvent::Stalled, message);
  // Stopped with an error: the failure actions restart the service (also for an error exit,
  // SERVICE_CONFIG_FAILURE_ACTIONS_FLAG), unless it was being stopped; then the process ends as
  // a crash would.
  DWORD current = 0;
  {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    current = g_status.dwCurrentState;
  }
  report(SERVICE_STOPPED, stalledServiceExitCode(current, static_cast<DWORD>(exitCode)));
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  for (;;) ::Sleep(INFINITE);
}

}  // namespace integrador::platform
