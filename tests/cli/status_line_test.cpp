// SPDX-License-Identifier: Apache-2.0
#include "terminal/status_line.h"

#include <gtest/gtest.h>

namespace velnor::cli {
namespace {

TEST(StatusLine, ClocksShowARangeOnlyWhereTheyDiffer) {
  // Missing clocks are skipped, and with none left the text is empty. The range runs from lowest
  // to highest whatever the list's order: 2596, 2445, 3100 gives 2445 to 3100.
  const struct {
    std::vector<std::optional<double>> mhz;
    const char* shown;
  } cases[] = {
      {{}, ""},
      {{std::nullopt, std::nullopt}, ""},
      {{2445.2}, ", 2445 MHz"},
      {{2596.0, 2596.3, std::nullopt}, ", 2596 MHz"},  // the same as shown
      {{2596.0, 2445.0, 3100.0}, ", 2445 to 3100 MHz"},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_text(c.mhz), c.shown);
}

}  // namespace
}  // namespace velnor::cli
