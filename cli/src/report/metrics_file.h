// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "report/reporter.h"
#include "velnor/runner/report_spool.h"

namespace velnor::cli {

// The file --metrics names. It is opened before any run, so that a path that cannot be written
// is found at once, and then replaced whole each time the check has something to tell (its first
// fault, its end), as --output's report is: a scrape never reads half a file, and a run that
// writes nothing leaves the last run's metrics in place.
class MetricsFile {
 public:
  explicit MetricsFile(std::filesystem::path path);

  bool is_open() const { return first_ && first_->is_open(); }
  const std::string& problem() const { return problem_; }

  // Writes the metrics of the parts that give_parts hands the reporter it is given, from begin()
  // to end(), and puts them in place of the file; returns false, with problem() saying why, when
  // it cannot.
  bool write(const std::function<void(RunnerReporter&)>& give_parts);

 private:
  std::filesystem::path path_;
  std::optional<ReportFile> first_;  // opened by the constructor, used by the first write
  std::string problem_;
};

}  // namespace velnor::cli
