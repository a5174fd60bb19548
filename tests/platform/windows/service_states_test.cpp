// The order of the states reported to the service control manager: forward only, nothing but
// stopped once a stop is pending, nothing once stopped; a stall's end restarts no service that
// was asked to stop.
#include "platform/windows/service_states.h"

#include <gtest/gtest.h>

namespace integrador::platform {
namespace {

TEST(ServiceStates, OnlyForwardAndNothingButStoppedOnceAStopIsPending) {
  struct Case {
    DWORD current;
    DWORD next;
    bool allowed;
    const char* what;
  };
  const Case cases[] = {
      {0, SERVICE_START_PENDING, true, "the first report"},
      {SERVICE_START_PENDING, SERVICE_START_PENDING, true, "a pending start's checkpoint"},
      {SERVICE_START_PENDING, SERVICE_RUNNING, true, "started"},
      {SERVICE_START_PENDING, SERVICE_STOP_PENDING, true, "a stop during the start"},
      {SERVICE_START_PENDING, SERVICE_STOPPED, true, "a start that failed"},
      {SERVICE_RUNNING, SERVICE_STOP_PENDING, true, "a stop while running"},
      {SERVICE_RUNNING, SERVICE_START_PENDING, false, "running, then starting again"},
      {SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, true, "a pending stop's checkpoint"},
      {SERVICE_STOP_PENDING, SERVICE_STOPPED, true, "the end of a stop"},
      {SERVICE_STOP_PENDING, SERVICE_RUNNING, false, "the start's end after a stop taken during it"},
      {SERVICE_STOP_PENDING, SERVICE_START_PENDING, false, "starting while stopping"},
      {SERVICE_STOPPED, SERVICE_STOPPED, false, "stopped twice (the second exit code would replace the first)"},
      {SERVICE_STOPPED, SERVICE_RUNNING, false, "anything after the end"},
      {SERVICE_RUNNING, SERVICE_PAUSED, false, "a state this service never has"},
  };
  for (const Case& c : cases) EXPECT_EQ(mayReportState(c.current, c.next), c.allowed) << c.what;
}

TEST(ServiceStates, AStallEndsWithAnErrorUnlessAStopIsPending) {
  EXPECT_EQ(stalledServiceExitCode(SERVICE_RUNNING, 3), 3u) << "running: restarted";
  EXPECT_EQ(stalledServiceExitCode(SERVICE_START_PENDING, 3), 3u) << "in the first cycle: restarted";
  EXPECT_EQ(stalledServiceExitCode(SERVICE_STOP_PENDING, 3), 0u) << "asked to stop: not started again";
}

}  // namespace
}  // namespace integrador::platform
