// A function holding one fused multiply-add instruction, written out so no compiler flag can
// remove it: the scan for such instructions must find it here, or it could not find them at all.

extern "C" void velnor_fused_multiply_add_canary() {
#if defined(__x86_64__)
  __asm__ volatile("vfmadd231pd %%ymm2, %%ymm1, %%ymm0" ::: "xmm0");
#elif defined(__aarch64__)
  __asm__ volatile("fmla v0.2d, v1.2d, v2.2d" ::: "v0");
#endif
}
