// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>

#include "sets/compiled_kernel_sets.h"
#include "velnor/kernel_set.h"

namespace velnor {

using detail::kCompiledKernelSets;

std::span<const KernelSet* const> kernel_sets() { return kCompiledKernelSets; }

const KernelSet* find_kernel_set(std::string_view name) {
  for (const KernelSet* set : kCompiledKernelSets) {
    if (set->name == name) return set;
  }
  return nullptr;
}

const KernelSet* choose_kernel_set(const char* requested) {
  if (requested != nullptr && *requested != '\0') {
    const KernelSet* set = find_kernel_set(requested);
    return set != nullptr && set->is_supported() ? set : nullptr;
  }
  const KernelSet* widest = kCompiledKernelSets[0];
  for (const KernelSet* set : kCompiledKernelSets) {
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
