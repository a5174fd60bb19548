/*
 * Checks the two status texts: cycleStatus turns a CycleReport into one line with the cycle's
 * start and end, each step's summary with its error count, and the next cycle when one is set,
 * while stepStatus puts the step that is running in front of the last cycle's line. A summary's
 * final period becomes " (N erro(s)).", so "2 confirmado(s)." with 0 errors reads "2 confirmado(s)
 * (0 erro(s)).". Empty summaries are left out; when all three are empty the line says "Nenhuma
 * etapa ativa.", and std::nullopt drops "Próximo ciclo".
 */
#include <gtest/gtest.h>

#include "integrator/cycle_status.h"

using namespace integrador;

namespace {

// Every time falls on the same day, so only the clock part changes; the expected texts show it as
// dd/mm/yyyy hh:mm:ss.
TDateTime at(int hour, int minute, int second) { return makeDateTime(2026, 12, 13, hour, minute, second); }

}  // namespace

// The line systemd shows: every step that ran with its summary (its final period folded into the
// error count), a cycle with no step on, and the next cycle when one is due.
TEST(CycleStatus, SaysWhatTheLastCycleDidAndWhenTheNextIsDue) {
  // The report is built in field order: start, end, three step entries of {summary, errors}
  // (eForms first, import third), then the optional next cycle.
  struct Case {
    const char* name;
    CycleReport report;
    std::string expected;
  };
  const Case cases[] = {
      {"every step off, no next cycle",
       {at(10, 0, 0), at(10, 0, 1), {}, {}, {}, std::nullopt},
       "Último ciclo: 13/12/2026 10:00:00 a 13/12/2026 10:00:01. Nenhuma etapa ativa."},
      {"two steps, errors, next cycle",
       {at(9, 59, 58), at(10, 0, 5),
        {"Resumo eForms: 2 documento(s) recebido(s), 2 gravado(s), 0 recusado(s), 2 confirmado(s).", 0},
        {},
        {"Resumo importação: /in/: 1 importado(s), 1 arquivado(s), 3 aguardando, 0 movido(s) para ERRO, 0 movido(s) "
         "para OLD.",
         3},
        at(10, 30, 5)},
       "Último ciclo: 13/12/2026 09:59:58 a 13/12/2026 10:00:05. Resumo eForms: 2 documento(s) recebido(s), 2 "
       "gravado(s), 0 recusado(s), 2 confirmado(s) (0 erro(s)). Resumo importação: /in/: 1 importado(s), 1 "
       "arquivado(s), 3 aguardando, 0 movido(s) para ERRO, 0 movido(s) para OLD (3 erro(s)). Próximo ciclo: "
       "13/12/2026 10:30:05."},
  };
  for (const Case& c : cases) EXPECT_EQ(cycleStatus(c.report), c.expected) << c.name;
}

TEST(CycleStatus, AStepRunningSaysSoBeforeTheLastCycle) {
  // With an empty last-cycle text nothing follows the "..."; otherwise the last-cycle text is
  // appended after one space.
  EXPECT_EQ(stepStatus(at(10, 30, 5), "importação", ""), "Ciclo iniciado em 13/12/2026 10:30:05: importação...");
  EXPECT_EQ(stepStatus(at(10, 30, 5), "download DF-e", "Último ciclo: x."),
            "Ciclo iniciado em 13/12/2026 10:30:05: download DF-e... Último ciclo: x.");
}
