// SPDX-License-Identifier: Apache-2.0
// The kernels written once with Google Highway and compiled for each of its x86 targets, with
// the classic factorisation and solve flattened over them as the engine's own sets are: the
// measurement behind the choice between Highway and hand-written intrinsics. Separate Mul and
// Add, never MulAdd; -ffp-contract=off keeps the compiler from fusing them.

#include "highway_peer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
// After the standard headers, as classic/lu.h asks; once, outside every target's region.
#include "classic/lu.h"

#undef HWY_TARGET_INCLUDE
// Builds a solver and a set of kernels for each Highway target and lists those this processor can
// run. foreach_target.h includes the file named here again for each further target, so the code
// between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is compiled repeatedly, each time in a
// namespace of its own. The part under HWY_ONCE is compiled a single time and gathers the
// resulting tables into contenders.
#define HWY_TARGET_INCLUDE "highway_peer.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per target
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace velnor::bench::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

struct HighwayKernels {
  static double magnitude(double v) { return v < 0.0 ? -v : v; }

  // Finds the largest magnitude in a first pass and the first index that holds it in a second, so
  // ties go to the lowest index: 1, -3, 3 gives 1. The index counts from s, and -1 stands for an
  // empty vector.
  static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const hn::ScalableTag<double> d;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const double* v = x + s;
    double best = magnitude(v[0]);
    // A NaN in front would equal nothing in the second pass, and its last loop, which has no
    // bound, would run past the end. Later NaNs fail the greater-than test and are passed over, so
    // best is a magnitude that is there to be found.
    if (best != best) return 0;
    auto best_lanes = hn::Set(d, best);
    std::int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
      const auto m = hn::Abs(hn::LoadU(d, v + i));
      best_lanes = hn::IfThenElse(hn::Gt(m, best_lanes), m, best_lanes);
    }
    best = hn::GetLane(hn::MaxOfLanes(d, best_lanes));
    for (; i < n; ++i) {
      const double m = magnitude(v[i]);
      best = m > best ? m : best;
    }
    const auto target = hn::Set(d, best);
    for (i = 0; i + lanes <= n; i += lanes) {
      const intptr_t first = hn::FindFirstTrue(d, hn::Eq(hn::Abs(hn::LoadU(d, v + i)), target));
      if (first >= 0) return i + static_cast<std::int32_t>(first);
    }
    while (!(magnitude(v[i]) == best)) ++i;
    return i;
  }

  static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    const hn::ScalableTag<double> d;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    double* v = x + s;
    const auto va = hn::Set(d, a);
    std::int32_t i = 0;
    for (; i + lanes <= n; i += lanes) hn::StoreU(hn::Mul(hn::LoadU(d, v + i), va), d, v + i);
    for (; i < n; ++i) v[i] = v[i] * a;
  }

  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    // A zero factor leaves y untouched even where x holds a NaN or an infinity.
    if (n <= 0 || a == 0.0) return;
    const hn::ScalableTag<double> d;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    const double* xv = x + sx;
    double* yv = y + sy;
    const auto va = hn::Set(d, a);
    std::int32_t i = 0;
    // As the engine's sets do: y aligned first, so no store straddles two cache lines.
    const auto vector_bytes = static_cast<std::uintptr_t>(lanes) * sizeof(double);
    // With 4 lanes and y 8 bytes past a 32-byte boundary, three scalar steps reach the next one.
    while (i < n && reinterpret_cast<std::uintptr_t>(yv + i) % vector_bytes != 0) {
      yv[i] = yv[i] + a * xv[i];
      ++i;
    }
    // Each element gets one multiply and one add on every path, so the result does not depend on
    // where the paths divide. With y aligned, 4 lanes and n = 199, this loop takes 192 elements,
    // the next one 4 and the scalar tail 3.
    for (; i + 4 * lanes <= n; i += 4 * lanes) {
      const auto p0 = hn::Mul(va, hn::LoadU(d, xv + i));
      const auto p1 = hn::Mul(va, hn::LoadU(d, xv + i + lanes));
      const auto p2 = hn::Mul(va, hn::LoadU(d, xv + i + 2 * lanes));
      const auto p3 = hn::Mul(va, hn::LoadU(d, xv + i + 3 * lanes));
      hn::StoreU(hn::Add(hn::LoadU(d, yv + i), p0), d, yv + i);
      hn::StoreU(hn::Add(hn::LoadU(d, yv + i + lanes), p1), d, yv + i + lanes);
      hn::StoreU(hn::Add(hn::LoadU(d, yv + i + 2 * lanes), p2), d, yv + i + 2 * lanes);
      hn::StoreU(hn::Add(hn::LoadU(d, yv + i + 3 * lanes), p3), d, yv + i + 3 * lanes);
    }
    for (; i + lanes <= n; i += lanes) {
      const auto p = hn::Mul(va, hn::LoadU(d, xv + i));
      hn::StoreU(hn::Add(hn::LoadU(d, yv + i), p), d, yv + i);
    }
    for (; i < n; ++i) yv[i] = yv[i] + a * xv[i];
  }
};

[[gnu::flatten]] std::int32_t dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  return detail::classic_dgefa<HighwayKernels>(a, n, pivots);
}

[[gnu::flatten]] void dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b) {
  detail::classic_dgesl<HighwayKernels>(a, n, pivots, b);
}

}  // namespace

const HighwayTarget kHighwayTarget = {
    HWY_TARGET,
    {dgefa, dgesl},
    {HighwayKernels::idamax, HighwayKernels::dscal, HighwayKernels::daxpy},
};

}  // namespace velnor::bench::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velnor::bench {

std::vector<Contender> highway_contenders() {
  std::vector<Contender> list;
  // The guards leave out namespaces that were not compiled, and the closing null keeps the array
  // from being empty.
  const HighwayTarget* compiled[] = {
#if HWY_TARGETS & HWY_EMU128
    &N_EMU128::kHighwayTarget,
#endif
#if HWY_TARGETS & HWY_SSSE3
    &N_SSSE3::kHighwayTarget,
#endif
#if HWY_TARGETS & HWY_SSE4
    &N_SSE4::kHighwayTarget,
#endif
#if HWY_TARGETS & HWY_AVX2
    &N_AVX2::kHighwayTarget,
#endif
    nullptr,
  };
  const std::int64_t supported = hwy::SupportedTargets();
  for (const HighwayTarget* target : compiled) {
    // A compiled target may still need instructions this processor lacks, so its bit is checked
    // before its routines are offered.
    if (target == nullptr || (target->bit & supported) == 0) continue;
    list.push_back(
        {std::string("highway ") + hwy::TargetName(target->bit), target->solver, target->kernels});
  }
  return list;
}

}  // namespace velnor::bench
#endif
