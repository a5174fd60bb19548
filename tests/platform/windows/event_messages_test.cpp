// The message table of the event log entries, as this test program carries it (the same resource
// as the service's executable): every event the service writes has its own identifier, of the
// severity it is reported with, and Event Viewer's formatting of it gives back the message the
// service passed, whatever its letters.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/windows/event_log.h"

namespace integrador::platform {
namespace {

// The text FormatMessage makes of message `id` of `module` with `insert` as %1, without the line
// break that ends a message of the table; empty when the table has no such message.
std::wstring formatted(HMODULE module, DWORD id, const std::wstring& insert) {
  const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(insert.c_str())};
  wchar_t text[1024];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, id, 0,
                                        text, static_cast<DWORD>(std::size(text)),
                                        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
  std::wstring result(text, length);
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) result.pop_back();
  return result;
}

TEST(EventMessages, EveryEventFormatsToTheMessageTheServicePassed) {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  const std::wstring message = L"Service failed on start: n\u00e3o existe C:\\Program Files\\x (100%)";
  std::set<DWORD> ids;
  for (const ServiceEvent event : kServiceEvents) {
    const DWORD id = eventMessageId(event);
    EXPECT_TRUE(ids.insert(id & 0xFFFF).second) << "two events share the Event ID " << (id & 0xFFFF);
    EXPECT_EQ(id >> 30, 3u) << "event " << (id & 0xFFFF) << " is reported as an error: its message is one";
    EXPECT_EQ(formatted(self, id, message), message) << "event " << (id & 0xFFFF);
  }
}

}  // namespace
}  // namespace integrador::platform
