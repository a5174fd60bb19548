// service-probe: what scripts/test-windows.sh reads of the Windows service that Wine's own tools
// do not show.
//
//   service-probe states NAME SECONDS UNTIL [MILLISECONDS]
//     Polls the service NAME every 2 milliseconds (or every MILLISECONDS) and prints each state
//     it passes through, one line each ("START_PENDING pid=42", "STOPPED pid=0 exit=1066/3": the
//     Win32 and the service-specific exit code), until it enters the state UNTIL from another one
//     (exit code 0) or SECONDS have passed (the line "TIMEOUT", exit code 1). A state that lasts
//     a few milliseconds shows too, where one `sc query` after another would miss it.
//   service-probe messages FILE
//     Loads FILE as data and prints, for every event the service writes (platform/windows/
//     event_log.h), its Event ID and the text FormatMessage makes of its message with a sample
//     message as %1, as Event Viewer formats it; exit code 1 when a text is missing or is not
//     the sample message.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows/event_log.h"
#include "platform/windows/wide_text.h"
#include "support/windows/event_message_text.h"

namespace {

using integrador::platform::utf8FromWide;
using integrador::platform::wideFromUtf8;

const char* stateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
    default:
      return "UNKNOWN";
  }
}

int states(const std::string& name, int seconds, const std::string& until, DWORD every) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = nullptr;
  while (manager != nullptr && service == nullptr && std::chrono::steady_clock::now() < deadline) {
    service = ::OpenServiceW(manager, wideFromUtf8(name).c_str(), SERVICE_QUERY_STATUS);
    if (service == nullptr) ::Sleep(50);
  }
  if (service == nullptr) {
    std::printf("cannot open the service %s: %s\n", name.c_str(),
                integrador::platform::systemErrorText(::GetLastError()).c_str());
    return 1;
  }
  std::string last;
  bool left = false;  // a state other than UNTIL was seen
  while (std::chrono::steady_clock::now() < deadline) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                               &needed)) {
      std::string line = std::string(stateName(status.dwCurrentState)) + " pid=" + std::to_string(status.dwProcessId);
      if (status.dwCurrentState == SERVICE_STOPPED)
        line += " exit=" + std::to_string(status.dwWin32ExitCode) + "/" + std::to_string(status.dwServiceSpecificExitCode);
      if (line != last) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        last = line;
      }
      const bool inUntil = until == stateName(status.dwCurrentState);
      if (inUntil && left) return 0;
      left = left || !inUntil;
    }
    ::Sleep(every);
  }
  std::printf("TIMEOUT\n");
  return 1;
}

int messages(const std::string& file) {
  const HMODULE module = ::LoadLibraryExW(wideFromUtf8(file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load %s: %s\n", file.c_str(), integrador::platform::systemErrorText(::GetLastError()).c_str());
    return 1;
  }
  const std::wstring sample = L"A message: n\u00e3o h\u00e1 C:\\Program Files\\x (100%)";
  int code = 0;
  for (const auto event : integrador::platform::kServiceEvents) {
    const DWORD id = integrador::platform::eventMessageId(event);
    std::wstring result = testsupport::eventMessageText(module, id, sample);
    if (result.empty()) result = L"(no text: " + wideFromUtf8(integrador::platform::systemErrorText(::GetLastError())) + L")";
    if (result != sample) code = 1;
    std::printf("%lu %s\n", static_cast<unsigned long>(id & 0xFFFF), utf8FromWide(result).c_str());
  }
  ::FreeLibrary(module);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // UTF-8 lines ending in LF, as written
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "states" && (argc == 5 || argc == 6))
    return states(argv[2], std::atoi(argv[3]), argv[4], argc == 6 ? static_cast<DWORD>(std::atoi(argv[5])) : 2);
  if (command == "messages" && argc == 3) return messages(argv[2]);
  std::fprintf(stderr, "usage: service-probe states NAME SECONDS UNTIL [MILLISECONDS] | service-probe messages FILE\n");
  return 2;
}
