// SPDX-License-Identifier: Apache-2.0
#include <variant>

#include "check/check_memory.h"
#include "machine/memory_limit.h"
#include "options/options.h"
#include "runs/memory_need.h"
#include "velnor/runner/machine.h"
#include "velnor/runner/memory_need.h"

namespace velnor::cli {

// Tells how much memory a command line will need and how much is left under the tightest limit
// shared between processes. The need is worked out from the parsed options alone, and a command
// line that ends in an Exit, be it help or an error, has none.
std::optional<std::uint64_t> memory_needed(int argc, const char* const* argv) {
  const std::variant<Options, Exit> parsed = parse_options(argc, argv);
  const Options* options = std::get_if<Options>(&parsed);
  if (options == nullptr) return std::nullopt;
  const MemoryNeed need = options->check.mode != CheckOptions::Mode::none
                              ? check_memory_need(*options, usable_processor_count())
                              : run_memory_need(*options);
  return need.together;
}

std::optional<MemoryLeft> memory_left_to_all() {
  std::optional<MemoryLeft> least;
  for (const MemoryLimit& limit : memory_limits(this_process_memory_sources())) {
    // Of equal limits the first stays: with 8, 4 and 4 left, the second is reported.
    if (limit.per_process || (least && least->bytes <= limit.bytes)) continue;
    least = MemoryLeft{limit.bytes, limit.what};
  }
  return least;
}

}  // namespace velnor::cli
