// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velnor/kernel_set.h"

namespace velnor::cli {

// What the stress loads at a time: every CPU at once (heat and power), one physical core at a
// time with its other hardware threads idle (a lone core boosts highest), or each in turn.
enum class Load { all, cycle, both };

// The known-answer modes of the runner: a short check of every CPU, or a burn-in.
struct CheckOptions {
  enum class Mode { none, check, stress };
  Mode mode = Mode::none;
  std::int64_t stress_seconds = 0;
  Load load = Load::both;
  bool keep_going = false;  // the stress runs to its end after a mismatch
  // The sets to compare, from --kernels; empty: every set this processor runs.
  std::vector<const KernelSet*> kernel_sets;
  bool orders_given = false;   // by --order or --orders; otherwise the table's orders
  bool solvers_given = false;  // by --solver; otherwise both
};

// The longest stress: a typo in the unit is likelier than a wish for more than four weeks.
inline constexpr std::int64_t kMaxStressSeconds = 28LL * 24 * 3600;

// Returns the seconds of a duration such as 90s, 10m or 2h: a whole number above 0 and a unit,
// at most kMaxStressSeconds; nothing for any other text.
std::optional<std::int64_t> parse_duration(std::string_view text);

// Returns the load of a name: all, cycle or both.
std::optional<Load> parse_load(std::string_view text);

// The name of a load in reports.
const char* load_name(Load load);

}  // namespace velnor::cli
