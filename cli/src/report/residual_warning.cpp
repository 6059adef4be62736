// SPDX-License-Identifier: Apache-2.0
#include "journal/journal_lines.h"
#include "report/findings.h"
#include "report/warnings.h"

namespace velnor::cli {
namespace {

// Gathers the orders whose matrix had no element above zero and warns about them on the given
// stream when the report ends. Timed runs are the one part it reads, and the plan's points, stored
// at the start, turn a run's point number into its order. Nothing is written until the end, so the
// findings can come out in plan order whatever order the runs took.
class ResidualWarning final : public RunnerReporter {
 public:
  explicit ResidualWarning(std::ostream& err) : err_(err) {}

  void begin(const ReportContext& context) override { points_ = context.points; }

  void add(const ReportPart& part) override {
    const auto* timed = std::get_if<TimedRun>(&part);
    if (timed == nullptr) return;
    const RunDetails& details = timed->run.details;
    // A singular system's residual is undefined for its own reason, warned about apart.
    if (details.first_zero_pivot >= 0 || details.largest_element > 0.0) return;
    const std::int32_t order = points_[timed->point].order;
    // The match looks at the order alone: two solvers at order 1 share one finding, which is why
    // the warning names no solver.
    found_.note(timed->point, {order, details.residual_max},
                [order](const Undefined& u) { return u.order == order; });
  }

  void end() override {
    for (const Undefined& u : found_.in_plan_order()) {
      err_ << journal_priority(Priority::warning) << "velnor-bench: warning: the matrix of order "
           << u.order
           << " has no positive element, so Norm Res, which divides by the largest, is undefined; "
              "the largest residual is "
           << u.residual_max << "\n";
    }
  }

 private:
  struct Undefined {
    std::int32_t order;
    double residual_max;
  };
  std::ostream& err_;
  std::span<const PointKey> points_;
  Findings<Undefined> found_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_residual_warning(std::ostream& err) {
  return std::make_unique<ResidualWarning>(err);
}

}  // namespace velnor::cli
