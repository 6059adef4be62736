// SPDX-License-Identifier: Apache-2.0
// The register kernel of the sse2 set: two doubles per operation, mulpd and addpd, written out
// in assembly so that nothing the compiler does can fuse, merge or drop an operation. Seven chains
// of each use the sixteen registers with the two constants: enough in flight for two pipes of
// each kind at a latency of three cycles, with room to spare. Two steps a round halve the loop's
// own instructions.

#include <cstdint>

#include "sets/sse2/kernel_set.h"
#include "velnor/register_limit.h"

namespace velnor::detail {
namespace {

void run_sse2(std::int64_t rounds, double* values) {
  const double c = kLimitMultiplier;
  const double d = kLimitAddend;
  __asm__ volatile(
      "movupd 0(%[values]), %%xmm0\n\t"
      "movupd 16(%[values]), %%xmm1\n\t"
      "movupd 32(%[values]), %%xmm2\n\t"
      "movupd 48(%[values]), %%xmm3\n\t"
      "movupd 64(%[values]), %%xmm4\n\t"
      "movupd 80(%[values]), %%xmm5\n\t"
      "movupd 96(%[values]), %%xmm6\n\t"
      "movupd 112(%[values]), %%xmm7\n\t"
      "movupd 128(%[values]), %%xmm8\n\t"
      "movupd 144(%[values]), %%xmm9\n\t"
      "movupd 160(%[values]), %%xmm10\n\t"
      "movupd 176(%[values]), %%xmm11\n\t"
      "movupd 192(%[values]), %%xmm12\n\t"
      "movupd 208(%[values]), %%xmm13\n\t"
      "movsd %[c], %%xmm14\n\t"
      "unpcklpd %%xmm14, %%xmm14\n\t"
      "movsd %[d], %%xmm15\n\t"
      "unpcklpd %%xmm15, %%xmm15\n\t"
      "test %[rounds], %[rounds]\n\t"
      "jle 2f\n\t"
      ".p2align 5\n\t"
      "1:\n\t"
      "mulpd %%xmm14, %%xmm0\n\t"
      "addpd %%xmm15, %%xmm7\n\t"
      "mulpd %%xmm14, %%xmm1\n\t"
      "addpd %%xmm15, %%xmm8\n\t"
      "mulpd %%xmm14, %%xmm2\n\t"
      "addpd %%xmm15, %%xmm9\n\t"
      "mulpd %%xmm14, %%xmm3\n\t"
      "addpd %%xmm15, %%xmm10\n\t"
      "mulpd %%xmm14, %%xmm4\n\t"
      "addpd %%xmm15, %%xmm11\n\t"
      "mulpd %%xmm14, %%xmm5\n\t"
      "addpd %%xmm15, %%xmm12\n\t"
      "mulpd %%xmm14, %%xmm6\n\t"
      "addpd %%xmm15, %%xmm13\n\t"
      "mulpd %%xmm14, %%xmm0\n\t"
      "addpd %%xmm15, %%xmm7\n\t"
      "mulpd %%xmm14, %%xmm1\n\t"
      "addpd %%xmm15, %%xmm8\n\t"
      "mulpd %%xmm14, %%xmm2\n\t"
      "addpd %%xmm15, %%xmm9\n\t"
      "mulpd %%xmm14, %%xmm3\n\t"
      "addpd %%xmm15, %%xmm10\n\t"
      "mulpd %%xmm14, %%xmm4\n\t"
      "addpd %%xmm15, %%xmm11\n\t"
      "mulpd %%xmm14, %%xmm5\n\t"
      "addpd %%xmm15, %%xmm12\n\t"
      "mulpd %%xmm14, %%xmm6\n\t"
      "addpd %%xmm15, %%xmm13\n\t"
      "sub $1, %[rounds]\n\t"
      "jnz 1b\n\t"
      "2:\n\t"
      "movupd %%xmm0, 0(%[values])\n\t"
      "movupd %%xmm1, 16(%[values])\n\t"
      "movupd %%xmm2, 32(%[values])\n\t"
      "movupd %%xmm3, 48(%[values])\n\t"
      "movupd %%xmm4, 64(%[values])\n\t"
      "movupd %%xmm5, 80(%[values])\n\t"
      "movupd %%xmm6, 96(%[values])\n\t"
      "movupd %%xmm7, 112(%[values])\n\t"
      "movupd %%xmm8, 128(%[values])\n\t"
      "movupd %%xmm9, 144(%[values])\n\t"
      "movupd %%xmm10, 160(%[values])\n\t"
      "movupd %%xmm11, 176(%[values])\n\t"
      "movupd %%xmm12, 192(%[values])\n\t"
      "movupd %%xmm13, 208(%[values])\n\t"
      : [rounds] "+r"(rounds)
      : [values] "r"(values), [c] "m"(c), [d] "m"(d)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory");
}

}  // namespace

const RegisterLimitKernel kSse2LimitKernel = {2, 7, run_sse2};

}  // namespace velnor::detail
