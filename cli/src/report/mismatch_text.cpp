// SPDX-License-Identifier: Apache-2.0
#include "report/mismatch_text.h"

#include <bit>

#include "options/solver_name.h"
#include "report/number_text.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Builds the text lines that tell of a worker's mismatches: one line for a single record, and one
// that counts those beyond the recorded details. The record's line is joined from smaller pieces,
// with the point's name shared through point_name. Values are compared and shown as bit patterns,
// so a difference in the last bit stays visible.
std::string differing_bits_text(std::uint64_t bits) {
  const int count = std::popcount(bits);
  if (count == 1) return "1 bit: bit " + std::to_string(std::countr_zero(bits));
  return std::to_string(count) + " bits";
}

}  // namespace

std::string point_name(const PointKey& point) {
  std::string text = std::string(point.kernels->name) + " " + solver_name(point.solver) +
                     " order " + std::to_string(point.order);
  if (point.threads > 1) text += " on " + std::to_string(point.threads) + " threads";
  return text;
}

std::string mismatch_line(const WorkerReport& worker, const MismatchRecord& record) {
  const WorkerMismatch& m = record.mismatch;
  // XOR leaves a 1 where the two patterns disagree: 0x5 against 0x4 gives 0x1, told as "1 bit: bit
  // 0", counted from the lowest bit.
  const std::uint64_t differing = m.expected_bits ^ m.computed_bits;
  const std::string elements = m.differing_elements == 1
                                   ? "1 element differs"
                                   : grouped(m.differing_elements) + " elements differ";
  return "mismatch: " + worker_name(worker, true) + ", " + point_name(record.point) + ", " +
         format_figure("%.2f", record.at) + " s in (" + record.utc_time + "): " + elements +
         "; first: " + m.part + " row " + std::to_string(m.row) + ", column " +
         std::to_string(m.column) + ": expected " + hex_bits(m.expected_bits) + ", computed " +
         hex_bits(m.computed_bits) + ", differing " + hex_bits(differing) + " (" +
         differing_bits_text(differing) + ")";
}

std::optional<std::string> unlisted_mismatches_line(const WorkerReport& worker) {
  const auto listed = static_cast<std::int64_t>(worker.mismatch_details.size());
  // With 25 mismatches and 20 details the line counts 5; with 20 and 20 there is none.
  if (worker.mismatches <= listed) return std::nullopt;
  return "mismatch: " + grouped(worker.mismatches - listed) + " more on " + worker_name(worker);
}

}  // namespace velnor::cli
