// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <initializer_list>
#include <vector>

#include "report/reporter.h"

namespace velnor::cli {

// The reports of one call given the same parts, each reporter in the order listed.
class ReportFanout final : public RunnerReporter {
 public:
  // The reporters outlive the fanout's use of them.
  explicit ReportFanout(std::initializer_list<RunnerReporter*> reporters) : reporters_(reporters) {}

  void begin(const ReportContext& context) override {
    for (RunnerReporter* reporter : reporters_) reporter->begin(context);
  }
  void add(const ReportPart& part) override {
    for (RunnerReporter* reporter : reporters_) reporter->add(part);
  }
  void end() override {
    for (RunnerReporter* reporter : reporters_) reporter->end();
  }

 private:
  std::vector<RunnerReporter*> reporters_;
};

}  // namespace velnor::cli
