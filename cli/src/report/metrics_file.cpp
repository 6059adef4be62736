// SPDX-License-Identifier: Apache-2.0
#include "report/metrics_file.h"

#include <memory>
#include <utility>

#include "report/formats.h"

namespace velnor::cli {

MetricsFile::MetricsFile(std::filesystem::path path) : path_(std::move(path)) {
  first_.emplace(path_);
  if (!first_->is_open()) problem_ = first_->problem();
}

bool MetricsFile::write(const std::function<void(RunnerReporter&)>& give_parts) {
  // A file is put in place once: each write after the first opens another.
  std::optional<ReportFile> later;
  ReportFile& file = first_ ? *first_ : later.emplace(path_);
  const bool written = [&] {
    if (!file.is_open()) return false;
    const std::unique_ptr<RunnerReporter> reporter = make_check_metrics_reporter(file.stream());
    give_parts(*reporter);
    return file.commit();
  }();
  if (!written) problem_ = file.problem();
  first_.reset();
  return written;
}

}  // namespace velnor::cli
