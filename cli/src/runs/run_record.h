// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "runs/known_answer.h"
#include "velnor/benchmark_result.h"
#include "velnor/run.h"

namespace velnor::cli {

// One run's figures and the values they were derived from.
struct RunRecord {
  BenchmarkResult result;
  RunDetails details;
  KnownAnswerCheck known_answer;
  // Its place among the call's timed runs, from 0: the order they ran in, whatever the points.
  std::int64_t sequence = 0;
};

}  // namespace velnor::cli
