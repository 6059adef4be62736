// SPDX-License-Identifier: Apache-2.0
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_lines.h"
#include "options/solver_name.h"
#include "report/check_reporter.h"
#include "report/formats.h"
#include "report/identity_text.h"
#include "report/mismatch_text.h"
#include "report/number_text.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Prints a check's outcome as plain text: a table with a row per worker, then the mismatches, the
// slow CPUs, the CPU identities, the error counters and, last, the verdict. The base class has
// collected the records by the time end() runs, and end() sets the order of the lines. The helpers
// return text without a line ending; end() adds it, and puts a journal priority ahead of the lines
// that need one. Table cells are right-aligned by padding on the left, and a text wider than its
// column is kept whole, pushing the rest of its row along.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Which of the two rates is low, and what that points to.
std::string slow_line(const WorkerReport& worker) {
  const std::string rate = format_figure("%.2f", worker.relative_rate);
  const std::string work = format_figure("%.2f", worker.relative_work_rate);
  const std::string line = "slow: " + worker_name(worker);
  // The case of both must be tested first, or a worker low in both would be described by its rate
  // alone.
  if (worker.slow_by_rate && worker.slow_by_work) {
    return line + " runs at " + rate + " of the median CPU's rate and does " + work +
           " of its work per second of wall time: throttled, or sharing its core with other work";
  }
  if (worker.slow_by_rate) {
    return line + " runs at " + rate +
           " of the median CPU's rate: throttled, or sharing its core with other work";
  }
  // Reached by any worker not marked slow by rate, so callers should pass only slow workers, as
  // end() does.
  return line + " does " + work + " of the median CPU's work per second of wall time, at " + rate +
         " of its rate a solve: sharing its core with other work, which takes the time between "
         "its solves";
}

// Negative means unknown. A missing NUMA node is passed in as -1 to get the same dash.
std::string number_or_dash(std::int32_t value) { return value < 0 ? "-" : std::to_string(value); }

// The widths 5, 6, 9, 6, 12, 12, 16, 10 and 8 match the heading that end() prints, so a change to
// a column has to be made in both places. The first place is read up front, so a worker needs at
// least one.
std::string table_row(const WorkerReport& worker) {
  const CpuPlace& place = worker.places.front();
  std::string note;
  if (worker.together) {
    note = "every CPU together, blocked solver on " + std::to_string(worker.places.size()) +
           " threads";
    if (worker.failure) note += ", " + failure_text(*worker.failure);
  } else {
    if (worker.failure) note = failure_text(*worker.failure);
    // A worker can have failed and be slow as well; the note then reads as the failure text
    // followed by ", slow".
    if (worker.slow) note += note.empty() ? "slow" : ", slow";
  }
  std::string row =
      padded(worker.together ? "all" : std::to_string(place.cpu), 5) +
      padded(worker.together ? "-" : number_or_dash(place.core), 6) +
      padded(worker.together ? "-" : number_or_dash(place.package), 9) +
      padded(worker.together || !worker.identity
                 ? "-"
                 : number_or_dash(worker.identity->numa_node.value_or(-1)),
             6) +
      padded(grouped(worker.solves), 12) + padded(grouped(worker.mismatches), 12) +
      padded(worker.median_mflops ? format_figure("%.2f", *worker.median_mflops) : "-", 16) +
      padded(worker.together ? "-" : format_figure("%.2f", worker.relative_rate), 10) +
      padded(worker.together ? "-" : format_figure("%.2f", worker.relative_work_rate), 8);
  // The note has no heading and comes last, so its length cannot disturb the columns.
  if (!note.empty()) row += "  " + note;
  return row;
}

// "memory (EDAC) and machine checks", the kinds of counters read, or empty.
std::string counter_kinds(const ErrorCounterReport& report) {
  // An empty result means neither kind could be read, which error_counter_line() tests for.
  if (report.memory_available && report.machine_checks_available) {
    return "memory (EDAC) and machine-check";
  }
  if (report.memory_available) return "memory (EDAC)";
  if (report.machine_checks_available) return "machine-check";
  return {};
}

std::string error_counter_line(const ErrorCounterReport& report) {
  const std::string kinds = counter_kinds(report);
  if (kinds.empty()) return "error counters: not available here";
  std::string text = "error counters: " + kinds;
  // Says "unchanged" only once some kind is known to be readable, and names the kinds so that the
  // claim covers no more than was read.
  if (report.changes.empty()) return text + " counts unchanged";
  text += " counts changed:";
  for (std::size_t i = 0; i < report.changes.size(); ++i) {
    const ErrorCounterChange& change = report.changes[i];
    // Two changes come out as "a 3 to 5, b 0 to 1" after the colon, with a comma before each but
    // the first.
    text += (i == 0 ? " " : ", ") + change.name + " " + std::to_string(change.before) + " to " +
            std::to_string(change.after);
  }
  return text;
}

// The table needs every worker before its first mismatch line, so the records are kept.
class CheckTextReporter final : public CheckReporter {
 public:
  explicit CheckTextReporter(std::ostream& out) : out_(out) {}

  void end() override {
    out_
        << "  CPU  core  package  node      solves  mismatches  median Mflop/s  relative  work/s\n";
    for (const WorkerReport& worker : workers_) out_ << table_row(worker) << '\n';
    // A second pass over the workers keeps the table unbroken, with all mismatch lines after its
    // last row.
    for (const WorkerReport& worker : workers_) {
      // In the journal these lines are information: each mismatch is an entry of its own
      // there, at error, with its fields (report/journal_entries.cpp).
      for (const MismatchRecord& record : worker.mismatch_details) {
        out_ << mismatch_line(worker, record) << '\n';
      }
      if (const std::optional<std::string> more = unlisted_mismatches_line(worker)) {
        out_ << *more << '\n';
      }
    }
    for (const WorkerReport& worker : workers_) {
      if (worker.slow) out_ << journal_priority(Priority::warning) << slow_line(worker) << '\n';
    }
    // Gathered from the workers that have an identity, so one line can describe them all; with
    // none, the line is left out.
    std::vector<CpuIdentity> identities;
    for (const WorkerReport& worker : workers_) {
      if (worker.identity) identities.push_back(*worker.identity);
    }
    if (!identities.empty()) out_ << identity_line(identities) << '\n';
    // Only the prefix is conditional. The counter line itself is written each time, and is raised
    // to a warning when a count moved.
    if (!verdict_.error_counters.changes.empty()) out_ << journal_priority(Priority::warning);
    out_ << error_counter_line(verdict_.error_counters) << '\n';
    // A run that did not pass is an error even if it was also interrupted; interruption alone is a
    // warning, and a full pass a notice.
    out_ << journal_priority(!verdict_.passed       ? Priority::error
                             : verdict_.interrupted ? Priority::warning
                                                    : Priority::notice)
         << verdict_.line << '\n';
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_check_text_reporter(std::ostream& out) {
  return std::make_unique<CheckTextReporter>(out);
}

}  // namespace velnor::cli
