// SPDX-License-Identifier: Apache-2.0
// The register kernel of the neon set: two doubles per operation, fmul and fadd, written out in
// assembly so that nothing the compiler does can fuse, merge or drop an operation. Twelve chains
// of each in 26 of the 32 registers: enough in flight for the wider cores' four pipes at a
// latency of three or four cycles. Two steps a round halve the loop's own instructions.

#include <cstdint>

#include "sets/neon/kernel_set.h"
#include "velnor/register_limit.h"

namespace velnor::detail {
namespace {

// Runs a fixed load of multiplications and additions on values held in registers, for the number
// of rounds asked, and writes the results back. The array must hold 48 doubles: the first 24 go to
// v0 to v11 and are only multiplied, the last 24 go to v12 to v23 and are only added to. Each
// round is two steps of 12 fmul and 12 fadd, so 48 instructions and 96 operations on doubles. The
// table entry at the end of the file hands this function out together with its width and chain
// count.
void run_neon(std::int64_t rounds, double* values) {
  // Both constants are copied into locals because ld1r reads from memory: the assembly is given
  // their addresses and spreads each over both lanes of v24 and v25.
  const double c = kLimitMultiplier;
  const double d = kLimitAddend;
  // The loop tests its count at the bottom, so zero or negative rounds must branch past it first:
  // from 0, subs would give -1 and b.ne would carry on. In that case the values are stored back as
  // loaded. The count is a read-write operand because subs uses it up. The memory clobber is
  // needed since the operands name only addresses: it makes the compiler write c, d and the array
  // out beforehand and reread the array afterwards.
  __asm__ volatile(
      "ldr q0, [%[values], #0]\n\t"
      "ldr q1, [%[values], #16]\n\t"
      "ldr q2, [%[values], #32]\n\t"
      "ldr q3, [%[values], #48]\n\t"
      "ldr q4, [%[values], #64]\n\t"
      "ldr q5, [%[values], #80]\n\t"
      "ldr q6, [%[values], #96]\n\t"
      "ldr q7, [%[values], #112]\n\t"
      "ldr q8, [%[values], #128]\n\t"
      "ldr q9, [%[values], #144]\n\t"
      "ldr q10, [%[values], #160]\n\t"
      "ldr q11, [%[values], #176]\n\t"
      "ldr q12, [%[values], #192]\n\t"
      "ldr q13, [%[values], #208]\n\t"
      "ldr q14, [%[values], #224]\n\t"
      "ldr q15, [%[values], #240]\n\t"
      "ldr q16, [%[values], #256]\n\t"
      "ldr q17, [%[values], #272]\n\t"
      "ldr q18, [%[values], #288]\n\t"
      "ldr q19, [%[values], #304]\n\t"
      "ldr q20, [%[values], #320]\n\t"
      "ldr q21, [%[values], #336]\n\t"
      "ldr q22, [%[values], #352]\n\t"
      "ldr q23, [%[values], #368]\n\t"
      "ld1r {v24.2d}, [%[c]]\n\t"
      "ld1r {v25.2d}, [%[d]]\n\t"
      "cmp %[rounds], #0\n\t"
      "b.le 2f\n\t"
      ".p2align 5\n\t"
      "1:\n\t"
      "fmul v0.2d, v0.2d, v24.2d\n\t"
      "fadd v12.2d, v12.2d, v25.2d\n\t"
      "fmul v1.2d, v1.2d, v24.2d\n\t"
      "fadd v13.2d, v13.2d, v25.2d\n\t"
      "fmul v2.2d, v2.2d, v24.2d\n\t"
      "fadd v14.2d, v14.2d, v25.2d\n\t"
      "fmul v3.2d, v3.2d, v24.2d\n\t"
      "fadd v15.2d, v15.2d, v25.2d\n\t"
      "fmul v4.2d, v4.2d, v24.2d\n\t"
      "fadd v16.2d, v16.2d, v25.2d\n\t"
      "fmul v5.2d, v5.2d, v24.2d\n\t"
      "fadd v17.2d, v17.2d, v25.2d\n\t"
      "fmul v6.2d, v6.2d, v24.2d\n\t"
      "fadd v18.2d, v18.2d, v25.2d\n\t"
      "fmul v7.2d, v7.2d, v24.2d\n\t"
      "fadd v19.2d, v19.2d, v25.2d\n\t"
      "fmul v8.2d, v8.2d, v24.2d\n\t"
      "fadd v20.2d, v20.2d, v25.2d\n\t"
      "fmul v9.2d, v9.2d, v24.2d\n\t"
      "fadd v21.2d, v21.2d, v25.2d\n\t"
      "fmul v10.2d, v10.2d, v24.2d\n\t"
      "fadd v22.2d, v22.2d, v25.2d\n\t"
      "fmul v11.2d, v11.2d, v24.2d\n\t"
      "fadd v23.2d, v23.2d, v25.2d\n\t"
      "fmul v0.2d, v0.2d, v24.2d\n\t"
      "fadd v12.2d, v12.2d, v25.2d\n\t"
      "fmul v1.2d, v1.2d, v24.2d\n\t"
      "fadd v13.2d, v13.2d, v25.2d\n\t"
      "fmul v2.2d, v2.2d, v24.2d\n\t"
      "fadd v14.2d, v14.2d, v25.2d\n\t"
      "fmul v3.2d, v3.2d, v24.2d\n\t"
      "fadd v15.2d, v15.2d, v25.2d\n\t"
      "fmul v4.2d, v4.2d, v24.2d\n\t"
      "fadd v16.2d, v16.2d, v25.2d\n\t"
      "fmul v5.2d, v5.2d, v24.2d\n\t"
      "fadd v17.2d, v17.2d, v25.2d\n\t"
      "fmul v6.2d, v6.2d, v24.2d\n\t"
      "fadd v18.2d, v18.2d, v25.2d\n\t"
      "fmul v7.2d, v7.2d, v24.2d\n\t"
      "fadd v19.2d, v19.2d, v25.2d\n\t"
      "fmul v8.2d, v8.2d, v24.2d\n\t"
      "fadd v20.2d, v20.2d, v25.2d\n\t"
      "fmul v9.2d, v9.2d, v24.2d\n\t"
      "fadd v21.2d, v21.2d, v25.2d\n\t"
      "fmul v10.2d, v10.2d, v24.2d\n\t"
      "fadd v22.2d, v22.2d, v25.2d\n\t"
      "fmul v11.2d, v11.2d, v24.2d\n\t"
      "fadd v23.2d, v23.2d, v25.2d\n\t"
      "subs %[rounds], %[rounds], #1\n\t"
      "b.ne 1b\n\t"
      "2:\n\t"
      "str q0, [%[values], #0]\n\t"
      "str q1, [%[values], #16]\n\t"
      "str q2, [%[values], #32]\n\t"
      "str q3, [%[values], #48]\n\t"
      "str q4, [%[values], #64]\n\t"
      "str q5, [%[values], #80]\n\t"
      "str q6, [%[values], #96]\n\t"
      "str q7, [%[values], #112]\n\t"
      "str q8, [%[values], #128]\n\t"
      "str q9, [%[values], #144]\n\t"
      "str q10, [%[values], #160]\n\t"
      "str q11, [%[values], #176]\n\t"
      "str q12, [%[values], #192]\n\t"
      "str q13, [%[values], #208]\n\t"
      "str q14, [%[values], #224]\n\t"
      "str q15, [%[values], #240]\n\t"
      "str q16, [%[values], #256]\n\t"
      "str q17, [%[values], #272]\n\t"
      "str q18, [%[values], #288]\n\t"
      "str q19, [%[values], #304]\n\t"
      "str q20, [%[values], #320]\n\t"
      "str q21, [%[values], #336]\n\t"
      "str q22, [%[values], #352]\n\t"
      "str q23, [%[values], #368]\n\t"
      : [rounds] "+r"(rounds)
      : [values] "r"(values), [c] "r"(&c), [d] "r"(&d)
      : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13",
        "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "cc",
        "memory");
}

}  // namespace

const RegisterLimitKernel kNeonLimitKernel = {2, 12, run_neon};

}  // namespace velnor::detail
