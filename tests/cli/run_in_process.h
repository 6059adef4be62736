// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs the runner in this process as the shell would start it, capturing its streams.

#include <sstream>
#include <string>
#include <vector>

#include "velnor/runner/runner.h"

namespace velnor::cli {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline Outcome run(std::vector<const char*> args) {
  args.insert(args.begin(), "velnor-bench");
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_cli(static_cast<int>(args.size()), args.data(), out, err);
  return {status, out.str(), err.str()};
}

}  // namespace velnor::cli
