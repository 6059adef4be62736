// SPDX-License-Identifier: Apache-2.0
// The register kernel of the avx512 set: eight doubles per operation, vmulpd and vaddpd on zmm
// registers, written out in assembly so that nothing the compiler does can fuse, merge or drop an
// operation. Twelve chains of each in 26 of the 32 registers: enough in flight for two pipes of
// each kind at a latency of up to six cycles. Two steps a round halve the loop's own
// instructions; vzeroupper at the end spares the SSE code after it the penalty of dirty upper
// halves.

#include <cstdint>

#include "sets/avx512/kernel_set.h"
#include "velnor/register_limit.h"

namespace velnor::detail {
namespace {

// Loads 24 zmm registers from `values`, runs the chains on them for `rounds` rounds and stores
// every register back to its own slot, so a later call on the same array carries on where this one
// stopped. The array must hold 24 * 8 = 192 doubles (1536 bytes), the first 96 for the multiply
// chains and the last 96 for the add chains; the unaligned moves ask for no 64-byte alignment. The
// target attribute lets the function use AVX-512F whatever the file's flags, but nothing here
// tests the CPU, so the caller must know that it has AVX-512F.
__attribute__((target("avx512f"))) void run_avx512(std::int64_t rounds, double* values) {
  // A local copy gives the "m" operand below an object in memory for vbroadcastsd to read. It
  // fills zmm24, which the loop only reads; each lane of zmm0-11 is multiplied by it twice a
  // round, so six times for rounds = 3.
  const double c = kLimitMultiplier;
  // Broadcast to zmm25 in the same way and added to each lane of zmm12-23, twice a round.
  const double d = kLimitAddend;
  // Each instruction in the loop reads and rewrites its own chain's register, so a chain's next
  // step waits for its last while the other chains are independent. One round is 2 * 12 * 8 = 192
  // multiplies and as many adds. The jle skips the loop for a count of zero or less, leaving the
  // values as they were; without it, zero would be decremented to -1 and the loop would run on.
  // `rounds` is "+r" because the loop counts it down. The stores go through a plain input pointer,
  // so the "memory" clobber is what tells the compiler that the array changes. vzeroupper must
  // stay after the stores: it clears the upper parts of zmm0-15, which hold results until then.
  __asm__ volatile(
      "vmovupd 0(%[values]), %%zmm0\n\t"
      "vmovupd 64(%[values]), %%zmm1\n\t"
      "vmovupd 128(%[values]), %%zmm2\n\t"
      "vmovupd 192(%[values]), %%zmm3\n\t"
      "vmovupd 256(%[values]), %%zmm4\n\t"
      "vmovupd 320(%[values]), %%zmm5\n\t"
      "vmovupd 384(%[values]), %%zmm6\n\t"
      "vmovupd 448(%[values]), %%zmm7\n\t"
      "vmovupd 512(%[values]), %%zmm8\n\t"
      "vmovupd 576(%[values]), %%zmm9\n\t"
      "vmovupd 640(%[values]), %%zmm10\n\t"
      "vmovupd 704(%[values]), %%zmm11\n\t"
      "vmovupd 768(%[values]), %%zmm12\n\t"
      "vmovupd 832(%[values]), %%zmm13\n\t"
      "vmovupd 896(%[values]), %%zmm14\n\t"
      "vmovupd 960(%[values]), %%zmm15\n\t"
      "vmovupd 1024(%[values]), %%zmm16\n\t"
      "vmovupd 1088(%[values]), %%zmm17\n\t"
      "vmovupd 1152(%[values]), %%zmm18\n\t"
      "vmovupd 1216(%[values]), %%zmm19\n\t"
      "vmovupd 1280(%[values]), %%zmm20\n\t"
      "vmovupd 1344(%[values]), %%zmm21\n\t"
      "vmovupd 1408(%[values]), %%zmm22\n\t"
      "vmovupd 1472(%[values]), %%zmm23\n\t"
      "vbroadcastsd %[c], %%zmm24\n\t"
      "vbroadcastsd %[d], %%zmm25\n\t"
      "test %[rounds], %[rounds]\n\t"
      "jle 2f\n\t"
      ".p2align 5\n\t"
      "1:\n\t"
      "vmulpd %%zmm24, %%zmm0, %%zmm0\n\t"
      "vaddpd %%zmm25, %%zmm12, %%zmm12\n\t"
      "vmulpd %%zmm24, %%zmm1, %%zmm1\n\t"
      "vaddpd %%zmm25, %%zmm13, %%zmm13\n\t"
      "vmulpd %%zmm24, %%zmm2, %%zmm2\n\t"
      "vaddpd %%zmm25, %%zmm14, %%zmm14\n\t"
      "vmulpd %%zmm24, %%zmm3, %%zmm3\n\t"
      "vaddpd %%zmm25, %%zmm15, %%zmm15\n\t"
      "vmulpd %%zmm24, %%zmm4, %%zmm4\n\t"
      "vaddpd %%zmm25, %%zmm16, %%zmm16\n\t"
      "vmulpd %%zmm24, %%zmm5, %%zmm5\n\t"
      "vaddpd %%zmm25, %%zmm17, %%zmm17\n\t"
      "vmulpd %%zmm24, %%zmm6, %%zmm6\n\t"
      "vaddpd %%zmm25, %%zmm18, %%zmm18\n\t"
      "vmulpd %%zmm24, %%zmm7, %%zmm7\n\t"
      "vaddpd %%zmm25, %%zmm19, %%zmm19\n\t"
      "vmulpd %%zmm24, %%zmm8, %%zmm8\n\t"
      "vaddpd %%zmm25, %%zmm20, %%zmm20\n\t"
      "vmulpd %%zmm24, %%zmm9, %%zmm9\n\t"
      "vaddpd %%zmm25, %%zmm21, %%zmm21\n\t"
      "vmulpd %%zmm24, %%zmm10, %%zmm10\n\t"
      "vaddpd %%zmm25, %%zmm22, %%zmm22\n\t"
      "vmulpd %%zmm24, %%zmm11, %%zmm11\n\t"
      "vaddpd %%zmm25, %%zmm23, %%zmm23\n\t"
      "vmulpd %%zmm24, %%zmm0, %%zmm0\n\t"
      "vaddpd %%zmm25, %%zmm12, %%zmm12\n\t"
      "vmulpd %%zmm24, %%zmm1, %%zmm1\n\t"
      "vaddpd %%zmm25, %%zmm13, %%zmm13\n\t"
      "vmulpd %%zmm24, %%zmm2, %%zmm2\n\t"
      "vaddpd %%zmm25, %%zmm14, %%zmm14\n\t"
      "vmulpd %%zmm24, %%zmm3, %%zmm3\n\t"
      "vaddpd %%zmm25, %%zmm15, %%zmm15\n\t"
      "vmulpd %%zmm24, %%zmm4, %%zmm4\n\t"
      "vaddpd %%zmm25, %%zmm16, %%zmm16\n\t"
      "vmulpd %%zmm24, %%zmm5, %%zmm5\n\t"
      "vaddpd %%zmm25, %%zmm17, %%zmm17\n\t"
      "vmulpd %%zmm24, %%zmm6, %%zmm6\n\t"
      "vaddpd %%zmm25, %%zmm18, %%zmm18\n\t"
      "vmulpd %%zmm24, %%zmm7, %%zmm7\n\t"
      "vaddpd %%zmm25, %%zmm19, %%zmm19\n\t"
      "vmulpd %%zmm24, %%zmm8, %%zmm8\n\t"
      "vaddpd %%zmm25, %%zmm20, %%zmm20\n\t"
      "vmulpd %%zmm24, %%zmm9, %%zmm9\n\t"
      "vaddpd %%zmm25, %%zmm21, %%zmm21\n\t"
      "vmulpd %%zmm24, %%zmm10, %%zmm10\n\t"
      "vaddpd %%zmm25, %%zmm22, %%zmm22\n\t"
      "vmulpd %%zmm24, %%zmm11, %%zmm11\n\t"
      "vaddpd %%zmm25, %%zmm23, %%zmm23\n\t"
      "sub $1, %[rounds]\n\t"
      "jnz 1b\n\t"
      "2:\n\t"
      "vmovupd %%zmm0, 0(%[values])\n\t"
      "vmovupd %%zmm1, 64(%[values])\n\t"
      "vmovupd %%zmm2, 128(%[values])\n\t"
      "vmovupd %%zmm3, 192(%[values])\n\t"
      "vmovupd %%zmm4, 256(%[values])\n\t"
      "vmovupd %%zmm5, 320(%[values])\n\t"
      "vmovupd %%zmm6, 384(%[values])\n\t"
      "vmovupd %%zmm7, 448(%[values])\n\t"
      "vmovupd %%zmm8, 512(%[values])\n\t"
      "vmovupd %%zmm9, 576(%[values])\n\t"
      "vmovupd %%zmm10, 640(%[values])\n\t"
      "vmovupd %%zmm11, 704(%[values])\n\t"
      "vmovupd %%zmm12, 768(%[values])\n\t"
      "vmovupd %%zmm13, 832(%[values])\n\t"
      "vmovupd %%zmm14, 896(%[values])\n\t"
      "vmovupd %%zmm15, 960(%[values])\n\t"
      "vmovupd %%zmm16, 1024(%[values])\n\t"
      "vmovupd %%zmm17, 1088(%[values])\n\t"
      "vmovupd %%zmm18, 1152(%[values])\n\t"
      "vmovupd %%zmm19, 1216(%[values])\n\t"
      "vmovupd %%zmm20, 1280(%[values])\n\t"
      "vmovupd %%zmm21, 1344(%[values])\n\t"
      "vmovupd %%zmm22, 1408(%[values])\n\t"
      "vmovupd %%zmm23, 1472(%[values])\n\t"
      "vzeroupper\n\t"
      : [rounds] "+r"(rounds)
      : [values] "r"(values), [c] "m"(c), [d] "m"(d)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20",
        "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "cc", "memory");
}

}  // namespace

// The 8 and 12 match the assembly: eight doubles in a zmm register and twelve chains of each kind,
// hence 2 * 12 * 8 = 192 doubles in the array. Change them together with the register lists above.
// The function has internal linkage, so code outside this file reaches it through this pointer.
const RegisterLimitKernel kAvx512LimitKernel = {8, 12, run_avx512};

}  // namespace velnor::detail
