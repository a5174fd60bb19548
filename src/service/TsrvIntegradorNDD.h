// The service object: creates the integrator on start, runs the 2-second polling loop that
// delivers the integrator's timer and the stop request on the service thread, and destroys the
// integrator on stop.
//
// Construction (ServiceCreate) reads SrvID from Parametros.ini and throws std::runtime_error with
// "''<name>'' is not a valid component name", followed by what SrvID may hold, when
// "srvIntegradorNDD" + SrvID is not an identifier.
// ServiceStart lets an error of the integrator's start through (the caller reports it); the
// integrator then stays created until ServiceStop or destruction. requestStop() only sets an atomic
// flag, so it may be called from a signal handler; the loop serves it between cycles. With the
// stop requests taken (takeStopRequests), the loop's waits receive them themselves.
// A stop requested during the start delay cuts the delay short and skips the first cycle (the
// integrator is not created); the loop then serves it at once. After the start delay, the first
// entry of the run says who writes the log (logRunStart).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "integrator/TDM_INTEGRADOR.h"

namespace integrador {

struct ServiceTimings {
  std::chrono::milliseconds startDelay{5000};
  std::chrono::milliseconds pollPeriod{2000};
};

class TsrvIntegradorNDD {
 public:
  using Factory = std::function<std::unique_ptr<TDM_INTEGRADOR>()>;

  explicit TsrvIntegradorNDD(ServiceTimings timings = {}, Factory factory = nullptr);  // ServiceCreate
  ~TsrvIntegradorNDD();

  static std::string getSrvID();
  // "srvIntegradorNDD" + SrvID: the name the service manager knows (Name(), once constructed).
  static std::string serviceName();
  static bool isValidIdent(const std::string& name);
  // What an invalid SrvID is told with: the framework's message, then what SrvID may hold.
  static std::string invalidNameMessage(const std::string& name);
  // The entry a run of the program begins its log with, so that the log says which program,
  // version and instance wrote it: "srvIntegradorNDD <version> starts (service <name>, folder
  // <folder>)"; with `once`, "... starts one cycle (--once; service <name>, folder <folder>)".
  static std::string runStartEntry(bool once);
  // Writes that entry, making the log's folder first when it is missing (as the integrator's
  // creation would, right after).
  static void logRunStart(bool once);

  const std::string& Name() const { return name_; }
  const std::string& DisplayName() const { return displayName_; }

  void ServiceStart(bool& Started);
  void ServiceExecute();  // returns after a stop request has been served
  void ServiceStop(bool& Stopped);

  void startIntegrador();
  void stopIntegrador();

  // Routes the system's stop requests (SIGTERM, SIGINT; the service control manager's stop) to
  // requestStop and to the service loop's waits (platform/service_host.h). Call first thing in
  // the process, before any library starts a thread.
  static void takeStopRequests();
  // Async-signal-safe stop request.
  static void requestStop();
  static void clearStopRequest();

  std::unique_ptr<TDM_INTEGRADOR> FIntegrador;

 private:
  void processRequests(bool& terminated);

  ServiceTimings timings_;
  Factory factory_;
  std::string name_;
  std::string displayName_;
};

}  // namespace integrador
