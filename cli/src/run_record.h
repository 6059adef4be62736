// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "known_answer.h"
#include "velnor/benchmark_result.h"
#include "velnor/run.h"

namespace velnor::cli {

// One run's figures and the values they were derived from.
struct RunRecord {
  BenchmarkResult result;
  RunDetails details;
  KnownAnswerCheck known_answer;
};

}  // namespace velnor::cli
