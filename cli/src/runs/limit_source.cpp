// SPDX-License-Identifier: Apache-2.0
#include "runs/limit_source.h"

#include <algorithm>
#include <vector>

#include "velnor/kernel_set.h"
#include "velnor/register_limit.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

// Measures a point's limit with the register kernel of the widest set the processor supports, not
// of the set the point names, and labels the rate with the widest set's name. The point's pinned
// CPU, or else its thread count, decides where the kernel runs.
class RegisterLimitSource final : public LimitSource {
 public:
  LimitRate measure(const PointKey& point) override {
    const KernelSet& widest = widest_kernel_set();
    LimitRate rate = measure_on_cpus(widest.limit_kernel, point);
    rate.kernels = widest.name;
    return rate;
  }

 private:
  static LimitRate measure_on_cpus(const RegisterLimitKernel& kernel, const PointKey& point) {
    if (point.cpu) return measure_register_limit(kernel, std::span(&*point.cpu, 1));
    if (point.threads <= 1) return measure_register_limit(kernel, {});
    std::vector<std::int32_t> cpus = usable_processors();
    // The min keeps resize from growing the list: 8 threads on 4 usable processors measure 4,
    // where growing would append CPU 0 four times.
    cpus.resize(std::min(cpus.size(), static_cast<std::size_t>(point.threads)));
    return measure_register_limit(kernel, cpus);
  }
};

}  // namespace

const KernelSet& widest_kernel_set() {
  const KernelSet* widest = nullptr;
  for (const KernelSet* set : kernel_sets()) {
    if (!set->is_supported()) continue;
    // Strictly greater, so of equally wide sets the first listed wins.
    if (widest == nullptr || set->limit_kernel.doubles > widest->limit_kernel.doubles) {
      widest = set;
    }
  }
  return *widest;  // the reference loops run everywhere
}

std::unique_ptr<LimitSource> make_register_limit_source() {
  return std::make_unique<RegisterLimitSource>();
}

}  // namespace velnor::cli
