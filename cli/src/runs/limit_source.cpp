// SPDX-License-Identifier: Apache-2.0
#include "runs/limit_source.h"

#include <algorithm>
#include <vector>

#include "velnor/register_limit.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

class RegisterLimitSource final : public LimitSource {
 public:
  LimitRate measure(const PointKey& point) override {
    const RegisterLimitKernel& kernel = point.kernels->limit_kernel;
    if (point.cpu) return measure_register_limit(kernel, std::span(&*point.cpu, 1));
    if (point.threads <= 1) return measure_register_limit(kernel, {});
    std::vector<std::int32_t> cpus = usable_processors();
    cpus.resize(std::min(cpus.size(), static_cast<std::size_t>(point.threads)));
    return measure_register_limit(kernel, cpus);
  }
};

}  // namespace

std::unique_ptr<LimitSource> make_register_limit_source() {
  return std::make_unique<RegisterLimitSource>();
}

}  // namespace velnor::cli
