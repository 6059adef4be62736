// SPDX-License-Identifier: Apache-2.0
#include "velnor/kernel_set.h"

#include <cstdlib>

#include "compiled_kernel_sets.h"

namespace velnor {
namespace {

// Narrowest first: the reference loops, then each wider set. A new set goes in at its width.
// clang-format off
constexpr const KernelSet* kCompiledSets[] = {
    &detail::kReferenceKernelSet,
    &detail::kGenericKernelSet,
#if defined(__x86_64__)
    &detail::kSse2KernelSet,
    &detail::kAvx2KernelSet,
    &detail::kAvx512KernelSet,
#elif defined(__aarch64__)
    &detail::kNeonKernelSet,
#endif
};
// clang-format on

}  // namespace

std::span<const KernelSet* const> kernel_sets() { return kCompiledSets; }

const KernelSet* find_kernel_set(std::string_view name) {
  for (const KernelSet* set : kCompiledSets) {
    if (set->name == name) return set;
  }
  return nullptr;
}

const KernelSet* choose_kernel_set(const char* requested) {
  if (requested != nullptr && *requested != '\0') {
    const KernelSet* set = find_kernel_set(requested);
    return set != nullptr && set->is_supported() ? set : nullptr;
  }
  const KernelSet* widest = kCompiledSets[0];
  for (const KernelSet* set : kCompiledSets) {
    if (set->is_supported()) widest = set;
  }
  return widest;
}

const KernelSet& active_kernel_set() {
  // The one value the engine keeps for the life of the process: which instructions this
  // processor runs does not change, and choosing per call would cost inside the timed loops.
  static const KernelSet& active = []() -> const KernelSet& {
    const KernelSet* forced = choose_kernel_set(std::getenv(kKernelSetVariable));
    return forced != nullptr ? *forced : *choose_kernel_set(nullptr);
  }();
  return active;
}

}  // namespace velnor
