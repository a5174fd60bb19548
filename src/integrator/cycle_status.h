// The one-line status of the service (systemd's STATUS=, shown by `systemctl status`): what the
// cycle in work is doing, or when the last cycle ran, what each step did, how many errors it
// logged, and when the next cycle is due. Portuguese, as the daily log.
#pragma once

#include <optional>
#include <string>

#include "common/date_time.h"
#include "dfe/dfe_summary.h"
#include "eforms/eforms_summary.h"
#include "erpimport/import_summary.h"

namespace integrador {

// What one step of a cycle did: its summary line ("" when the step is off) and the error
// entries it logged.
struct StepReport {
  std::string summary;
  int errors = 0;
};

struct CycleReport {
  TDateTime start;
  TDateTime end;
  StepReport eforms, dfe, import;
  std::optional<TDateTime> next;  // when the next cycle is due; none when no cycle follows
};

// "dd/mm/yyyy hh:mm:ss".
std::string statusTime(const TDateTime& t);

// "Ciclo iniciado em <start>: <step>..." while a step runs, followed by the last cycle's line
// when there was one.
std::string stepStatus(const TDateTime& cycleStart, const std::string& step, const std::string& lastCycle);

// "Último ciclo: <start> a <end>. <summary> (<n> erro(s)). ... Próximo ciclo: <next>."
std::string cycleStatus(const CycleReport& report);

}  // namespace integrador
