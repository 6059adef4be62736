// The runner when storage runs out; this program replaces the global allocation functions.

#include <gtest/gtest.h>

#include <sstream>

#include "failing_allocation.h"
#include "runner.h"

namespace velnor::cli {
namespace {

TEST(Runner, AllocationFailureGetsItsMessageAndStatusOne) {
  const char* argv[] = {"velnor-bench"};
  std::ostringstream out;
  std::ostringstream err;
  int status = -1;
  {
    const testing::AllocationWatch watch({.fail_size = 201 * sizeof(double)});  // a column
    status = run_cli(1, argv, out, err);
  }
  EXPECT_EQ(status, kExitRunFailed);
  EXPECT_TRUE(out.str().empty()) << out.str();
  EXPECT_NE(err.str().find("velnor-bench: bad allocation\n"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace velnor::cli
