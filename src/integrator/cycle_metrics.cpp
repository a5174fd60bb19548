/*
 * Accumulates what each cycle did and renders it as a Prometheus text exposition file. Each call
 * to record adds to shared maps: counters_ is keyed by (step, ready-made label text, outcome),
 * waiting_ by raw folder name, and lastSuccess_ and errors_ by step name. text only reads these
 * maps, so it can run any number of times between cycles. Before the first record, it prints zeros
 * for the cycle gauges and no step series. Output order is fixed because std::map iterates keys in
 * sorted order.
 */
#include "integrator/cycle_metrics.h"

#include <cstdio>

namespace integrador {
namespace {

// A label value as the text format wants it.
std::string escaped(const std::string& value) {
  // Each character is checked on its own, so escapes never combine. For example, the folder
  // C:\in"x becomes C:\\in\"x.
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Three decimals suit both Unix seconds and durations. For example, 12.3456 prints as 12.346.
std::string number(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  return buf;
}

// Writes a family's HELP and TYPE lines; callers write them once, before that family's samples.
void family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n";
  out += std::string("# TYPE ") + name + " " + type + "\n";
}

}  // namespace

void CycleMetrics::record(double start, double durationSeconds, const CycleReport& report,
                          const std::optional<EformsSummary>& eforms, const std::optional<DfeSummary>& dfe,
                          const std::optional<ImportSummary>& import) {
  // A cycle counts even when every summary is empty and every step is off.
  ++cycles_;
  lastStart_ = start;
  lastDuration_ = durationSeconds;
  // The end time is start plus measured duration, and it becomes the last-success time of each
  // step that succeeded.
  const double end = start + durationSeconds;
  auto step = [&](const char* name, bool ran, const StepReport& r) {
    // operator[] creates the entry, so every step, even one that is off, gets an error series from
    // the first cycle onward.
    errors_[name] += static_cast<uint64_t>(r.errors);
    if (!ran) return;
    // 0 until the step first succeeds: an alert on the age of the last success finds a step that
    // never succeeded as the oldest of failures, never as a missing series.
    double& last = lastSuccess_[name];
    // A cycle with errors leaves the previous success time as it is, so the series shows how old
    // the last success is.
    if (r.errors == 0) last = end;
  };
  step("eforms", eforms.has_value(), report.eforms);
  step("dfe", dfe.has_value(), report.dfe);
  step("import", import.has_value(), report.import);
  if (eforms) {
    // An empty label part tells text() to add no extra label between srvid and outcome.
    counters_[{"eforms", "", "received"}] += static_cast<uint64_t>(eforms->received);
    counters_[{"eforms", "", "written"}] += static_cast<uint64_t>(eforms->written);
    counters_[{"eforms", "", "refused"}] += static_cast<uint64_t>(eforms->refused);
    counters_[{"eforms", "", "acknowledged"}] += static_cast<uint64_t>(eforms->acknowledged);
  }
  if (dfe) {
    for (const DfeSummary::Cnpj& c : dfe->cnpjs) {
      // The label is stored as finished, escaped name="value" text, and text() inserts it
      // verbatim.
      const std::string label = "cnpj=\"" + escaped(c.cnpj) + "\"";
      counters_[{"dfe", label, "received"}] += static_cast<uint64_t>(c.received);
      counters_[{"dfe", label, "written"}] += static_cast<uint64_t>(c.written);
      counters_[{"dfe", label, "confirmed"}] += static_cast<uint64_t>(c.confirmed);
    }
  }
  if (import) {
    for (const ImportSummary::Folder& f : import->folders) {
      const std::string label = "folder=\"" + escaped(f.folder) + "\"";
      counters_[{"import", label, "imported"}] += static_cast<uint64_t>(f.imported);
      counters_[{"import", label, "archived"}] += static_cast<uint64_t>(f.archived);
      counters_[{"import", label, "erro"}] += static_cast<uint64_t>(f.erro);
      counters_[{"import", label, "old"}] += static_cast<uint64_t>(f.old);
      // A gauge is assigned rather than added, and it keeps the raw name, which text() escapes. A
      // folder missing from later cycles keeps its last value.
      waiting_[f.folder] = static_cast<uint64_t>(f.waiting);
    }
  }
}

std::string CycleMetrics::text(const std::string& version, const std::string& srvId) const {
  const std::string id = "srvid=\"" + escaped(srvId) + "\"";
  std::string out;
  family(out, "srvintegrador_info", "gauge", "The service's version and SrvID.");
  out += "srvintegrador_info{" + id + ",version=\"" + escaped(version) + "\"} 1\n";
  family(out, "srvintegrador_cycles_total", "counter", "Cycles run since the service started.");
  out += "srvintegrador_cycles_total{" + id + "} " + std::to_string(cycles_) + "\n";
  family(out, "srvintegrador_last_cycle_start_timestamp_seconds", "gauge", "When the last cycle began.");
  out += "srvintegrador_last_cycle_start_timestamp_seconds{" + id + "} " + number(lastStart_) + "\n";
  family(out, "srvintegrador_last_cycle_end_timestamp_seconds", "gauge", "When the last cycle ended.");
  out += "srvintegrador_last_cycle_end_timestamp_seconds{" + id + "} " +
         number(lastStart_ + lastDuration_) + "\n";
  family(out, "srvintegrador_last_cycle_duration_seconds", "gauge", "How long the last cycle took.");
  out += "srvintegrador_last_cycle_duration_seconds{" + id + "} " + number(lastDuration_) + "\n";
  family(out, "srvintegrador_step_errors_total", "counter", "Error entries each step logged.");
  // Step names come only from the three literals in record, so they are not escaped.
  for (const auto& [step, n] : errors_)
    out += "srvintegrador_step_errors_total{" + id + ",step=\"" + step + "\"} " + std::to_string(n) + "\n";
  family(out, "srvintegrador_step_last_success_timestamp_seconds", "gauge",
         "When each step last ran without an error entry.");
  for (const auto& [step, when] : lastSuccess_)
    out += "srvintegrador_step_last_success_timestamp_seconds{" + id + ",step=\"" + step + "\"} " +
           number(when) + "\n";
  struct Family {
    const char* step;
    const char* name;
    const char* help;
  };
  // These three entries match the only first key elements record writes, so every counter is
  // printed under exactly one family.
  const Family families[] = {
      {"eforms", "srvintegrador_eforms_documents_total", "eForms documents by outcome."},
      {"dfe", "srvintegrador_dfe_documents_total", "DF-e documents by CNPJ and outcome."},
      {"import", "srvintegrador_import_files_total", "Imported files by folder and outcome."},
  };
  for (const Family& f : families) {
    family(out, f.name, "counter", f.help);
    for (const auto& [key, n] : counters_) {
      // Each family scans all of counters_. Because the map is sorted, a step's lines come out
      // ordered by label and then by outcome.
      if (std::get<0>(key) != f.step) continue;
      const std::string& labels = std::get<1>(key);
      // For example, key {"dfe","cnpj=\"1\"","written"} with n 5 and srvId S prints
      // srvintegrador_dfe_documents_total{srvid="S",cnpj="1",outcome="written"} 5.
      out += std::string(f.name) + "{" + id + (labels.empty() ? "" : "," + labels) + ",outcome=\"" + std::get<2>(key) +
             "\"} " + std::to_string(n) + "\n";
    }
  }
  // Gauges from waiting_ come last, one per folder ever seen.
  family(out, "srvintegrador_import_waiting_files", "gauge", "Files left in each import folder by the last cycle.");
  for (const auto& [folder, n] : waiting_)
    out += "srvintegrador_import_waiting_files{" + id + ",folder=\"" + escaped(folder) + "\"} " + std::to_string(n) +
           "\n";
  return out;
}

}  // namespace integrador
