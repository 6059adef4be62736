// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "registry/compiled_kernel_sets.h"
#include "velnor/kernel_set.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

using detail::kCompiledKernelSets;
using detail::kCompiledSolvers;

// The solvers of sets made outside the build, which only test programs make: a short list, read
// under its lock outside any timed interval.
struct AddedSolvers {
  std::mutex lock;
  std::vector<const Solvers*> list;
};

AddedSolvers& added_solvers() {
  static AddedSolvers added;
  return added;
}

}  // namespace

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

const Solvers& solvers_on(const KernelSet& set) {
  for (const Solvers* solvers : kCompiledSolvers) {
    if (&solvers->kernels == &set) return *solvers;
  }
  AddedSolvers& added = added_solvers();
  const std::lock_guard hold(added.lock);
  for (const Solvers* solvers : added.list) {
    if (&solvers->kernels == &set) return *solvers;
  }
  throw std::invalid_argument("no solvers are built on the kernel set '" + std::string(set.name) +
                              "'");
}

void add_solvers(const Solvers& solvers) {
  AddedSolvers& added = added_solvers();
  const std::lock_guard hold(added.lock);
  added.list.push_back(&solvers);
}

}  // namespace velnor
