// SPDX-License-Identifier: Apache-2.0
#pragma once

// Warnings that matter to a reader of the figures, each a report on stderr: it watches the runs'
// parts and says what it found once the runs are done, each finding once, in the order of the
// plan's points.

#include <memory>
#include <ostream>

#include "report/findings.h"
#include "report/reporter.h"

namespace velnor::cli {

// The rate counts the conventional operations, and a zero pivot's step skips its share of them:
// said once per order, whatever the solvers.
std::unique_ptr<RunnerReporter> make_singular_warning(std::ostream& err);

// Norm Res divides by the matrix's largest element, its largest signed value; at order 1 the one
// element is negative, that value is 0 and Norm Res 0 / 0, although the system is solved
// exactly: said once per order, beside the singular systems' warning.
std::unique_ptr<RunnerReporter> make_residual_warning(std::ostream& err);

// Runs that spread widely leave their median uncertain: said in one line for the call, when the
// runs of any point with three runs or more (two tell no spread from chance) spread widely.
std::unique_ptr<RunnerReporter> make_spread_warning(std::ostream& err);

// With --limit: a median run faster than its limit, which was then measured wrong, and limits
// before and after a point's runs that differ widely, which leave its efficiency uncertain; each
// said in one line for the call, naming the point that differs most and how many more do.
std::unique_ptr<RunnerReporter> make_limit_warning(std::ostream& err);

// Wrong bits are a failure of the machine, not a result: said once per order and solver, with
// the first part that differs.
class KnownAnswerWarning final : public RunnerReporter {
 public:
  explicit KnownAnswerWarning(std::ostream& err) : err_(err) {}

  void begin(const ReportContext& context) override;
  void add(const ReportPart& part) override;
  void end() override;

  // Whether any run differed from its known answer.
  bool any() const { return !found_.empty(); }

 private:
  struct Difference {
    std::int32_t order;
    Solver solver;
    const char* first_difference;
  };
  std::ostream& err_;
  std::span<const PointKey> points_;
  Findings<Difference> found_;
};

}  // namespace velnor::cli
