// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <vector>

#include "report/reporter.h"

namespace velnor::cli {

// The base of a check's formats: their tables and totals come before the records they sum, so
// every worker's record and the verdict are kept, and written at the end.
class CheckReporter : public RunnerReporter {
 public:
  void begin(const ReportContext& context) override { context_ = context.run; }

  void add(const ReportPart& part) final {
    std::visit(PartHandlers{[this](const WorkerDone& done) { workers_.push_back(done.worker); },
                            [this](const CheckDone& done) { verdict_ = done.verdict; },
                            [](const auto&) {}},
               part);
  }

 protected:
  RunContext context_;
  std::vector<WorkerReport> workers_;  // the CPUs' first, every CPU together last
  CheckVerdict verdict_;
};

}  // namespace velnor::cli
