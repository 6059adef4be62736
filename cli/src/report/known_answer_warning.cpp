// SPDX-License-Identifier: Apache-2.0
#include "journal/journal_lines.h"
#include "options/solver_name.h"
#include "report/warnings.h"

namespace velnor::cli {

// Warns of runs that differ from their known answers: add gathers one finding per order and
// solver, and end writes them in plan order. begin has to come first, since add looks up its
// points in points_.
void KnownAnswerWarning::begin(const ReportContext& context) { points_ = context.points; }

void KnownAnswerWarning::add(const ReportPart& part) {
  const auto* timed = std::get_if<TimedRun>(&part);
  if (timed == nullptr || timed->run.known_answer.verdict != KnownAnswerVerdict::differs) return;
  const PointKey& point = points_[timed->point];
  // Threads are not compared, so the same order and solver at 1 and 8 threads give one warning,
  // which keeps the first_difference noted first.
  found_.note(
      timed->point, {point.order, point.solver, timed->run.known_answer.first_difference},
      [&point](const Difference& d) { return d.order == point.order && d.solver == point.solver; });
}

void KnownAnswerWarning::end() {
  for (const Difference& d : found_.in_plan_order()) {
    err_ << journal_priority(Priority::warning) << "velnor-bench: warning: order " << d.order
         << " (" << solver_name(d.solver) << " solver) differs from its known answer, first in its "
         << d.first_difference << ": this machine computed wrong figures\n";
  }
}

}  // namespace velnor::cli
