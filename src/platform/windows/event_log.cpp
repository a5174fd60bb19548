#include "platform/windows/event_log.h"

#include <stdexcept>

#include "event_messages.h"  // made by windmc from event_messages.mc
#include "platform/windows/wide_text.h"

namespace integrador::platform {
namespace {

std::wstring sourceKey(const std::string& source) {
  return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + wideFromUtf8(source);
}

[[noreturn]] void fail(const std::string& what, LSTATUS status) {
  throw std::runtime_error(what + ": " + systemErrorText(static_cast<unsigned long>(status)));
}

}  // namespace

DWORD eventMessageId(ServiceEvent event) {
  switch (event) {
    case ServiceEvent::Stalled:
      return MSG_SERVICE_STALLED;
    case ServiceEvent::StartFailed:
      break;
  }
  return MSG_SERVICE_START_FAILED;
}

void reportServiceEvent(const std::string& source, ServiceEvent event, const std::string& message) {
  HANDLE log = ::RegisterEventSourceW(nullptr, wideFromUtf8(source).c_str());
  if (log == nullptr) return;
  const std::wstring text = wideFromUtf8(message);
  const wchar_t* strings[] = {text.c_str()};
  ::ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, eventMessageId(event), nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(log);
}

void registerEventSource(const std::string& source, const std::string& executable) {
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, sourceKey(source).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) fail("cannot register the event source " + source, status);
  const std::wstring file = widePath(executable);
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  status = ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                            static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS)
    status = ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) fail("cannot register the event source " + source, status);
}

void removeEventSource(const std::string& source) {
  const LSTATUS status = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, sourceKey(source).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) fail("cannot remove the event source " + source, status);
}

}  // namespace integrador::platform
