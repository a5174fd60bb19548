// The metrics file for a fleet's monitoring: what the cycles did since the service started, in
// Prometheus' text exposition format, for the node exporter's textfile collector.
//
// Counters (`_total`) add up every cycle of this process; gauges hold the last cycle's values.
// Every series carries the SrvID as a label; `srvintegrador_info` also the version. Label values
// are escaped as the format says (backslash, double quote, line break), so a folder name cannot
// break the file.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "dfe/dfe_summary.h"
#include "eforms/eforms_summary.h"
#include "erpimport/import_summary.h"
#include "integrator/cycle_status.h"

namespace integrador {

class CycleMetrics {
 public:
  // Adds one cycle: its start (Unix seconds, with their fraction) and duration, the summaries of the steps that ran (empty: the step
  // is off) and the error entries each step logged. A step that ran and logged no error succeeded;
  // one that has run has a last success from then on, 0 while it never succeeded; one that never
  // ran (off) has none.
  void record(double start, double durationSeconds, const CycleReport& report,
              const std::optional<EformsSummary>& eforms, const std::optional<DfeSummary>& dfe,
              const std::optional<ImportSummary>& import);

  // The whole file.
  std::string text(const std::string& version, const std::string& srvId) const;

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // metric, label name=value..., outcome
  std::map<Key, uint64_t> counters_;
  std::map<std::string, uint64_t> waiting_;                   // import folder -> files waiting
  std::map<std::string, double> lastSuccess_;                 // step that ran -> Unix time, 0 for never
  std::map<std::string, uint64_t> errors_;                    // step -> error entries
  uint64_t cycles_ = 0;
  double lastStart_ = 0;
  double lastDuration_ = 0;
};

}  // namespace integrador
