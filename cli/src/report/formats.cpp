// SPDX-License-Identifier: Apache-2.0
#include "report/formats.h"

namespace velnor::cli {

// The check mode is tested before the sweep, so a check or a stress gets its own report even when
// options.sweep is set too.
std::unique_ptr<RunnerReporter> make_reporter(const Options& options, std::ostream& out) {
  if (options.check.mode != CheckOptions::Mode::none) {
    return options.json ? make_check_json_reporter(out) : make_check_text_reporter(out);
  }
  if (options.sweep) {
    return options.json ? make_sweep_json_reporter(out) : make_sweep_table_reporter(out);
  }
  return options.json ? make_json_reporter(out) : make_text_reporter(out);
}

}  // namespace velnor::cli
