// SPDX-License-Identifier: Apache-2.0
#include "journal/journal_lines.h"
#include "report/findings.h"
#include "report/warnings.h"

namespace velnor::cli {
namespace {

// Watches timed runs for a zero pivot and, when the report ends, writes a warning line for each
// finding kept. The points stored by begin give a run its order, so begin must come before the
// first timed run, and the points it views must stay alive until the last one.
class SingularWarning final : public RunnerReporter {
 public:
  explicit SingularWarning(std::ostream& err) : err_(err) {}

  void begin(const ReportContext& context) override { points_ = context.points; }

  void add(const ReportPart& part) override {
    const auto* timed = std::get_if<TimedRun>(&part);
    // A negative step means that no zero pivot was met; step 0 is a real finding and passes this
    // test.
    if (timed == nullptr || timed->run.details.first_zero_pivot < 0) return;
    const std::int32_t order = points_[timed->point].order;
    // Runs of the same order count as one finding even if their solver or thread count differs.
    found_.note(timed->point, {order, timed->run.details.first_zero_pivot},
                [order](const Singular& s) { return s.order == order; });
  }

  void end() override {
    for (const Singular& s : found_.in_plan_order()) {
      err_ << journal_priority(Priority::warning) << "velnor-bench: warning: the system of order "
           << s.order << " is singular (first zero pivot at step " << s.first_zero_pivot
           << "): Mflop/s counts work that was skipped\n";
    }
  }

 private:
  struct Singular {
    std::int32_t order;
    std::int32_t first_zero_pivot;
  };
  std::ostream& err_;
  std::span<const PointKey> points_;
  Findings<Singular> found_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_singular_warning(std::ostream& err) {
  return std::make_unique<SingularWarning>(err);
}

}  // namespace velnor::cli
