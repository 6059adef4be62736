// SPDX-License-Identifier: Apache-2.0
// The register kernel of the portable sets: one double per operation, in plain C++. An empty
// statement of assembly holds each chain in a register of its own at every step, so that the
// compiler neither merges chains into vectors nor folds the steps together; -ffp-contract=off
// keeps each product and sum rounded on its own.

#include <cstdint>

#include "sets/reference/kernel_set.h"
#include "velnor/register_limit.h"

namespace velnor::detail {
namespace {

#if defined(__x86_64__) || defined(__i386__)
#define VELNOR_HOLD(x) __asm__ volatile("" : "+x"(x))
#elif defined(__aarch64__)
#define VELNOR_HOLD(x) __asm__ volatile("" : "+w"(x))
#else
#define VELNOR_HOLD(x) __asm__ volatile("" : "+r"(x))
#endif

constexpr std::int32_t kChains = 7;

void run_scalar(std::int64_t rounds, double* values) {
  const double c = kLimitMultiplier;
  const double d = kLimitAddend;
  double m0 = values[0], m1 = values[1], m2 = values[2], m3 = values[3], m4 = values[4],
         m5 = values[5], m6 = values[6];
  double a0 = values[7], a1 = values[8], a2 = values[9], a3 = values[10], a4 = values[11],
         a5 = values[12], a6 = values[13];
  for (std::int64_t r = 0; r < rounds; ++r) {
    for (int twice = 0; twice < 2; ++twice) {
      m0 = m0 * c;
      m1 = m1 * c;
      m2 = m2 * c;
      m3 = m3 * c;
      m4 = m4 * c;
      m5 = m5 * c;
      m6 = m6 * c;
      a0 = a0 + d;
      a1 = a1 + d;
      a2 = a2 + d;
      a3 = a3 + d;
      a4 = a4 + d;
      a5 = a5 + d;
      a6 = a6 + d;
      VELNOR_HOLD(m0);
      VELNOR_HOLD(m1);
      VELNOR_HOLD(m2);
      VELNOR_HOLD(m3);
      VELNOR_HOLD(m4);
      VELNOR_HOLD(m5);
      VELNOR_HOLD(m6);
      VELNOR_HOLD(a0);
      VELNOR_HOLD(a1);
      VELNOR_HOLD(a2);
      VELNOR_HOLD(a3);
      VELNOR_HOLD(a4);
      VELNOR_HOLD(a5);
      VELNOR_HOLD(a6);
    }
  }
  values[0] = m0, values[1] = m1, values[2] = m2, values[3] = m3, values[4] = m4, values[5] = m5,
  values[6] = m6;
  values[7] = a0, values[8] = a1, values[9] = a2, values[10] = a3, values[11] = a4, values[12] = a5,
  values[13] = a6;
}

}  // namespace

// Seven chains of each: enough in flight for two pipes of each kind at a latency of three
// cycles, with room to spare.
const RegisterLimitKernel kScalarLimitKernel = {1, kChains, run_scalar};

}  // namespace velnor::detail
