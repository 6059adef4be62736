// SPDX-License-Identifier: Apache-2.0
#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_lines.h"
#include "options/solver_name.h"
#include "report/check_reporter.h"
#include "report/formats.h"
#include "report/mismatch_text.h"
#include "report/number_text.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// The entries' MESSAGE_IDs, so that `journalctl MESSAGE_ID=...` finds every one of a kind.
constexpr const char* kMismatchId = "MESSAGE_ID=a20cf1e091164e66a5825dab4866dc76";
constexpr const char* kFailureId = "MESSAGE_ID=5b3b912f5ff84c9484bc973b0955279f";

// The fields that say where a worker ran: one CPU and its place and identity, or every CPU.
std::vector<std::string> place_fields(const WorkerReport& worker, const std::string& mode) {
  std::vector<std::string> fields = {"PRIORITY=3", "VELNOR_MODE=" + mode};
  if (worker.together) {
    std::string cpus = "VELNOR_CPUS=";
    for (const CpuPlace& place : worker.places) {
      if (&place != &worker.places.front()) cpus += ',';
      cpus += std::to_string(place.cpu);
    }
    fields.push_back(std::move(cpus));
    return fields;
  }
  const CpuPlace& place = worker.places.front();
  fields.push_back("VELNOR_CPU=" + std::to_string(place.cpu));
  if (place.core >= 0) fields.push_back("VELNOR_CORE=" + std::to_string(place.core));
  if (place.package >= 0) fields.push_back("VELNOR_PACKAGE=" + std::to_string(place.package));
  if (worker.identity) {
    const CpuIdentity& identity = *worker.identity;
    if (identity.numa_node) {
      fields.push_back("VELNOR_NUMA_NODE=" + std::to_string(*identity.numa_node));
    }
    if (identity.microcode) fields.push_back("VELNOR_MICROCODE=" + hex_text(*identity.microcode));
    if (identity.ppin) fields.push_back("VELNOR_PPIN=" + hex_text(*identity.ppin));
  }
  return fields;
}

std::vector<std::string> mismatch_fields(const WorkerReport& worker, const MismatchRecord& record,
                                         const std::string& mode) {
  std::vector<std::string> fields = place_fields(worker, mode);
  const WorkerMismatch& m = record.mismatch;
  const std::uint64_t differing = m.expected_bits ^ m.computed_bits;
  fields.insert(fields.begin(), {"MESSAGE=" + mismatch_line(worker, record), kMismatchId});
  fields.insert(
      fields.end(),
      {"VELNOR_KERNELS=" + std::string(record.point.kernels->name),
       "VELNOR_SOLVER=" + std::string(solver_name(record.point.solver)),
       "VELNOR_ORDER=" + std::to_string(record.point.order),
       "VELNOR_THREADS=" + std::to_string(record.point.threads),
       "VELNOR_PART=" + std::string(m.part), "VELNOR_ROW=" + std::to_string(m.row),
       "VELNOR_COLUMN=" + std::to_string(m.column), "VELNOR_EXPECTED=" + hex_bits(m.expected_bits),
       "VELNOR_COMPUTED=" + hex_bits(m.computed_bits),
       "VELNOR_DIFFERING_BITS=" + hex_bits(differing),
       "VELNOR_DIFFERING_BIT_COUNT=" + std::to_string(std::popcount(differing)),
       "VELNOR_DIFFERING_ELEMENTS=" + std::to_string(m.differing_elements),
       "VELNOR_AT_SECONDS=" + format_figure("%.3f", record.at), "VELNOR_TIME=" + record.utc_time});
  return fields;
}

// Sends each mismatch a worker's record lists, and a failed worker, as a structured entry at
// error, with the fields a search of the journal picks them out by. An entry the journal does
// not take (no libsystemd in this build, no socket) becomes a line at error on the journal's
// stream instead, so that `journalctl -p err` lists every fault either way, and each once.
class JournalEntriesReporter final : public CheckReporter {
 public:
  explicit JournalEntriesReporter(std::ostream& stream) : stream_(stream) {}

  void end() override {
    const std::string mode = verdict_.mode == CheckOptions::Mode::stress ? "stress" : "check";
    for (const WorkerReport& worker : workers_) {
      for (const MismatchRecord& record : worker.mismatch_details) {
        send(mismatch_fields(worker, record, mode));
      }
      if (const std::optional<std::string> more = unlisted_mismatches_line(worker)) {
        std::vector<std::string> fields = place_fields(worker, mode);
        fields.insert(fields.begin(), {"MESSAGE=" + *more, kMismatchId});
        fields.push_back("VELNOR_UNLISTED_MISMATCHES=" +
                         std::to_string(worker.mismatches -
                                        static_cast<std::int64_t>(worker.mismatch_details.size())));
        send(fields);
      }
      if (worker.failure) {
        std::vector<std::string> fields = place_fields(worker, mode);
        fields.insert(fields.begin(),
                      {"MESSAGE=failed: " + worker_verdict(worker, true), kFailureId});
        fields.push_back("VELNOR_FAILURE=" + failure_text(*worker.failure));
        fields.push_back("VELNOR_SOLVES=" + std::to_string(worker.solves));
        send(fields);
      }
    }
    stream_.flush();
  }

 private:
  void send(const std::vector<std::string>& fields) {
    if (send_journal_entry(fields)) return;
    stream_ << journal_priority(Priority::error) << fields.front().substr(sizeof "MESSAGE=" - 1)
            << '\n';
  }

  std::ostream& stream_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_journal_entries_reporter(std::ostream& stream) {
  return std::make_unique<JournalEntriesReporter>(stream);
}

}  // namespace velnor::cli
