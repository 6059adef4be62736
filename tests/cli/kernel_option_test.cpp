#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run(std::vector<const char*> args) {
  args.insert(args.begin(), "velnor-bench");
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_cli(static_cast<int>(args.size()), args.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(KernelsOption, RunsTheNamedSetAndReportsIt) {
  for (const KernelSet* set : kernel_sets()) {
    if (!set->is_supported()) continue;
    const std::string name(set->name);
    const Outcome outcome = run({"--order", "20", "--json", "--kernels", name.c_str()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"kernels\": \"" + name + "\""), std::string::npos) << outcome.out;
  }
}

TEST(KernelsOption, RefusesANameThisBuildLacksInOneLine) {
  const Outcome outcome = run({"--kernels", "avx1024"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(outcome.out.empty());
  EXPECT_NE(outcome.err.find("'avx1024' is not a kernel set of this build"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

}  // namespace
}  // namespace velnor::cli
