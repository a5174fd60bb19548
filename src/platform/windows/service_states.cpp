#include "platform/windows/service_states.h"

namespace integrador::platform {
namespace {

// The place of a state in a service's life; 0 for anything else.
int stage(DWORD state) {
  switch (state) {
    case SERVICE_START_PENDING:
      return 1;
    case SERVICE_RUNNING:
      return 2;
    case SERVICE_STOP_PENDING:
      return 3;
    case SERVICE_STOPPED:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

bool mayReportState(DWORD current, DWORD next) {
  const int from = stage(current);
  const int to = stage(next);
  if (to == 0 || from == stage(SERVICE_STOPPED)) return false;
  return to >= from;
}

DWORD stalledServiceExitCode(DWORD current, DWORD exitCode) {
  return current == SERVICE_STOP_PENDING ? NO_ERROR : exitCode;
}

}  // namespace integrador::platform
