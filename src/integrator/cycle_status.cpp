/*
 * Builds the Portuguese status lines from a TDateTime and a CycleReport: one while a step runs,
 * one after a cycle ends.
 */
#include "integrator/cycle_status.h"

#include <cstdio>

namespace integrador {

std::string statusTime(const TDateTime& t) {
  char buf[32];
  // Each field is zero-padded: day and month to two digits, year to four.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute, t.second);
  return buf;
}

std::string stepStatus(const TDateTime& cycleStart, const std::string& step, const std::string& lastCycle) {
  std::string text = "Ciclo iniciado em " + statusTime(cycleStart) + ": " + step + "...";
  if (!lastCycle.empty()) text += " " + lastCycle;
  return text;
}

std::string cycleStatus(const CycleReport& report) {
  std::string text = "Último ciclo: " + statusTime(report.start) + " a " + statusTime(report.end) + ".";
  bool anyStep = false;
  for (const StepReport* step : {&report.eforms, &report.dfe, &report.import}) {
    if (step->summary.empty()) continue;
    anyStep = true;
    std::string summary = step->summary;
    // The trailing period is dropped because the error count that follows ends the sentence again.
    if (!summary.empty() && summary.back() == '.') summary.pop_back();
    text += " " + summary + " (" + std::to_string(step->errors) + " erro(s)).";
  }
  // Every step summary was empty, so every step is off.
  if (!anyStep) text += " Nenhuma etapa ativa.";
  if (report.next) text += " Próximo ciclo: " + statusTime(*report.next) + ".";
  return text;
}

}  // namespace integrador
