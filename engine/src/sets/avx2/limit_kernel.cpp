// SPDX-License-Identifier: Apache-2.0
// The register kernel of the avx2 set: four doubles per operation, vmulpd and vaddpd on ymm
// registers, written out in assembly so that nothing the compiler does can fuse, merge or drop an
// operation. Seven chains of each use the sixteen registers with the two constants: enough in
// flight for two pipes of each kind at a latency of three cycles, with room to spare. Two steps a
// round halve the loop's own instructions; vzeroupper at the end spares the SSE code after it
// the penalty of dirty upper halves.

#include <cstdint>

#include "sets/avx2/kernel_set.h"
#include "velnor/register_limit.h"

namespace velnor::detail {
namespace {

__attribute__((target("avx2"))) void run_avx2(std::int64_t rounds, double* values) {
  const double c = kLimitMultiplier;
  const double d = kLimitAddend;
  __asm__ volatile(
      "vmovupd 0(%[values]), %%ymm0\n\t"
      "vmovupd 32(%[values]), %%ymm1\n\t"
      "vmovupd 64(%[values]), %%ymm2\n\t"
      "vmovupd 96(%[values]), %%ymm3\n\t"
      "vmovupd 128(%[values]), %%ymm4\n\t"
      "vmovupd 160(%[values]), %%ymm5\n\t"
      "vmovupd 192(%[values]), %%ymm6\n\t"
      "vmovupd 224(%[values]), %%ymm7\n\t"
      "vmovupd 256(%[values]), %%ymm8\n\t"
      "vmovupd 288(%[values]), %%ymm9\n\t"
      "vmovupd 320(%[values]), %%ymm10\n\t"
      "vmovupd 352(%[values]), %%ymm11\n\t"
      "vmovupd 384(%[values]), %%ymm12\n\t"
      "vmovupd 416(%[values]), %%ymm13\n\t"
      "vbroadcastsd %[c], %%ymm14\n\t"
      "vbroadcastsd %[d], %%ymm15\n\t"
      "test %[rounds], %[rounds]\n\t"
      "jle 2f\n\t"
      ".p2align 5\n\t"
      "1:\n\t"
      "vmulpd %%ymm14, %%ymm0, %%ymm0\n\t"
      "vaddpd %%ymm15, %%ymm7, %%ymm7\n\t"
      "vmulpd %%ymm14, %%ymm1, %%ymm1\n\t"
      "vaddpd %%ymm15, %%ymm8, %%ymm8\n\t"
      "vmulpd %%ymm14, %%ymm2, %%ymm2\n\t"
      "vaddpd %%ymm15, %%ymm9, %%ymm9\n\t"
      "vmulpd %%ymm14, %%ymm3, %%ymm3\n\t"
      "vaddpd %%ymm15, %%ymm10, %%ymm10\n\t"
      "vmulpd %%ymm14, %%ymm4, %%ymm4\n\t"
      "vaddpd %%ymm15, %%ymm11, %%ymm11\n\t"
      "vmulpd %%ymm14, %%ymm5, %%ymm5\n\t"
      "vaddpd %%ymm15, %%ymm12, %%ymm12\n\t"
      "vmulpd %%ymm14, %%ymm6, %%ymm6\n\t"
      "vaddpd %%ymm15, %%ymm13, %%ymm13\n\t"
      "vmulpd %%ymm14, %%ymm0, %%ymm0\n\t"
      "vaddpd %%ymm15, %%ymm7, %%ymm7\n\t"
      "vmulpd %%ymm14, %%ymm1, %%ymm1\n\t"
      "vaddpd %%ymm15, %%ymm8, %%ymm8\n\t"
      "vmulpd %%ymm14, %%ymm2, %%ymm2\n\t"
      "vaddpd %%ymm15, %%ymm9, %%ymm9\n\t"
      "vmulpd %%ymm14, %%ymm3, %%ymm3\n\t"
      "vaddpd %%ymm15, %%ymm10, %%ymm10\n\t"
      "vmulpd %%ymm14, %%ymm4, %%ymm4\n\t"
      "vaddpd %%ymm15, %%ymm11, %%ymm11\n\t"
      "vmulpd %%ymm14, %%ymm5, %%ymm5\n\t"
      "vaddpd %%ymm15, %%ymm12, %%ymm12\n\t"
      "vmulpd %%ymm14, %%ymm6, %%ymm6\n\t"
      "vaddpd %%ymm15, %%ymm13, %%ymm13\n\t"
      "sub $1, %[rounds]\n\t"
      "jnz 1b\n\t"
      "2:\n\t"
      "vmovupd %%ymm0, 0(%[values])\n\t"
      "vmovupd %%ymm1, 32(%[values])\n\t"
      "vmovupd %%ymm2, 64(%[values])\n\t"
      "vmovupd %%ymm3, 96(%[values])\n\t"
      "vmovupd %%ymm4, 128(%[values])\n\t"
      "vmovupd %%ymm5, 160(%[values])\n\t"
      "vmovupd %%ymm6, 192(%[values])\n\t"
      "vmovupd %%ymm7, 224(%[values])\n\t"
      "vmovupd %%ymm8, 256(%[values])\n\t"
      "vmovupd %%ymm9, 288(%[values])\n\t"
      "vmovupd %%ymm10, 320(%[values])\n\t"
      "vmovupd %%ymm11, 352(%[values])\n\t"
      "vmovupd %%ymm12, 384(%[values])\n\t"
      "vmovupd %%ymm13, 416(%[values])\n\t"
      "vzeroupper\n\t"
      : [rounds] "+r"(rounds)
      : [values] "r"(values), [c] "m"(c), [d] "m"(d)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory");
}

}  // namespace

const RegisterLimitKernel kAvx2LimitKernel = {4, 7, run_avx2};

}  // namespace velnor::detail
