#include <gtest/gtest.h>

#include <string>

#include "run_in_process.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

TEST(KernelsOption, RunsTheNamedSetAndReportsIt) {
  for (const KernelSet* set : kernel_sets()) {
    if (!set->is_supported()) continue;
    const std::string name(set->name);
    const Outcome outcome = run({"--order", "20", "--json", "--kernels", name.c_str()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"kernels\": \"" + name + "\""), std::string::npos) << outcome.out;
  }
}

TEST(KernelsOption, RefusesASetThisProcessorCannotRun) {
  bool any = false;
  for (const KernelSet* set : kernel_sets()) {
    if (set->is_supported()) continue;
    any = true;
    const std::string name(set->name);
    const Outcome outcome = run({"--kernels", name.c_str()});
    EXPECT_EQ(outcome.status, 2) << name;
    EXPECT_TRUE(outcome.out.empty()) << name;
    EXPECT_NE(outcome.err.find("this processor cannot run '" + name + "'"), std::string::npos)
        << outcome.err;
  }
  if (!any) GTEST_SKIP() << "this processor runs every set of this build";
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
