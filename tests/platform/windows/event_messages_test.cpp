// The message table of the event log entries, as this test program carries it (the same resource
// as the service's executable): every event the service writes has its own identifier, of the
// severity it is reported with, and Event Viewer's formatting of it gives back the message the
// service passed, whatever its letters.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/windows/event_log.h"
#include "support/windows/event_message_text.h"

namespace integrador::platform {
namespace {

TEST(EventMessages, EveryEventFormatsToTheMessageTheServicePassed) {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  const std::wstring message = L"Service failed on start: n\u00e3o existe C:\\Program Files\\x (100%)";
  std::set<DWORD> ids;
  for (const ServiceEvent event : kServiceEvents) {
    const DWORD id = eventMessageId(event);
    EXPECT_TRUE(ids.insert(id & 0xFFFF).second) << "two events share the Event ID " << (id & 0xFFFF);
    EXPECT_EQ(id >> 30, 3u) << "event " << (id & 0xFFFF) << " is reported as an error: its message is one";
    EXPECT_EQ(testsupport::eventMessageText(self, id, message), message) << "event " << (id & 0xFFFF);
  }
}

}  // namespace
}  // namespace integrador::platform
