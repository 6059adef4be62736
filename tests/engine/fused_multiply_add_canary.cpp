// SPDX-License-Identifier: Apache-2.0
// Functions each holding one fused multiply-add instruction, written out so no compiler flag can
// remove them: the scan for such instructions must find one in every function here, or there is
// a form it cannot see. They are only disassembled, never called, so they name no clobbers.

#if defined(__x86_64__)
// FMA3 and FMA4 on 256-bit registers (VEX).
extern "C" void velnor_fused_multiply_add_canary_vex() {
  __asm__ volatile("vfmadd231pd %ymm2, %ymm1, %ymm0");
}
extern "C" void velnor_fused_multiply_add_canary_fma4() {
  __asm__ volatile("vfmaddpd %ymm3, %ymm2, %ymm1, %ymm0");
}
// AVX-512 (EVEX): every sign form on zmm, ymm and xmm registers (16 and above exist only in
// EVEX), masked, with embedded rounding and with a broadcast operand.
extern "C" void velnor_fused_multiply_add_canary_evex_zmm() {
  __asm__ volatile("vfmadd231pd %zmm2, %zmm1, %zmm0");
}
extern "C" void velnor_fused_multiply_add_canary_evex_ymm() {
  __asm__ volatile("vfnmadd213pd %ymm18, %ymm17, %ymm16");
}
extern "C" void velnor_fused_multiply_add_canary_evex_xmm() {
  __asm__ volatile("vfmsub132sd %xmm18, %xmm17, %xmm16");
}
extern "C" void velnor_fused_multiply_add_canary_evex_negated_subtract() {
  __asm__ volatile("vfnmsub231pd %zmm2, %zmm1, %zmm0");
}
extern "C" void velnor_fused_multiply_add_canary_evex_masked() {
  __asm__ volatile("vfmadd231pd %zmm2, %zmm1, %zmm0{%k1}{z}");
}
extern "C" void velnor_fused_multiply_add_canary_evex_rounding() {
  __asm__ volatile("vfmadd231pd {rn-sae}, %zmm2, %zmm1, %zmm0");
}
extern "C" void velnor_fused_multiply_add_canary_evex_broadcast() {
  __asm__ volatile("vfmadd231pd (%rax){1to8}, %zmm1, %zmm0");
}
#elif defined(__aarch64__)
extern "C" void velnor_fused_multiply_add_canary_vector() {
  __asm__ volatile("fmla v0.2d, v1.2d, v2.2d");
}
extern "C" void velnor_fused_multiply_add_canary_scalar() {
  __asm__ volatile("fnmsub d0, d1, d2, d3");
}
#endif
