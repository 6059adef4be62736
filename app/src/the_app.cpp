// SPDX-License-Identifier: Apache-2.0
#include "benchmark_app.h"

namespace velnor::app {

// Constructed during static initialisation, before the start-up runs; destroyed at exit.
BenchmarkApp the_app;

}  // namespace velnor::app
