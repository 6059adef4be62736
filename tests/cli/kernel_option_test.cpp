// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_in_process.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

TEST(KernelsOption, RunsTheNamedSetAndReportsIt) {
  for (const KernelSet* set : kernel_sets()) {
    // Sets this processor cannot run are covered by the refusal test below; running one here would
    // end with status 2.
    if (!set->is_supported()) continue;
    const std::string name(set->name);
    const Outcome outcome = run({"--order", "20", "--json", "--kernels", name.c_str()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The report is searched as text, so the blank after the colon is part of what is checked.
    EXPECT_NE(outcome.out.find("\"kernels\": \"" + name + "\""), std::string::npos) << outcome.out;
    // --version names the set that would run, on either side of it.
    for (const auto& args : {std::vector<const char*>{"--kernels", name.c_str(), "--version"},
                             std::vector<const char*>{"--version", "--kernels", name.c_str()}}) {
      const Outcome version = run(args);
      EXPECT_EQ(version.status, 0) << version.err;
      // The leading newline ties the match to the start of a line, and the opening bracket after
      // the name keeps a set whose name merely begins with this one from matching.
      EXPECT_NE(version.out.find("\nkernels: " + name + " (built: "), std::string::npos)
          << name << ": " << version.out;
    }
  }
}

TEST(KernelsOption, RefusesASetThisProcessorCannotRun) {
  bool any = false;
  for (const KernelSet* set : kernel_sets()) {
    if (set->is_supported()) continue;
    any = true;
    const std::string name(set->name);
    const Outcome outcome = run({"--kernels", name.c_str()});
    // A refusal has status 2, while the failed runs and measurements tested elsewhere end with 1.
    // Standard output stays empty so that a script reading it never takes a message for a result.
    EXPECT_EQ(outcome.status, 2) << name;
    EXPECT_TRUE(outcome.out.empty()) << name;
    EXPECT_NE(outcome.err.find("this processor cannot run '" + name + "'"), std::string::npos)
        << outcome.err;
  }
  // On a processor that runs every set the loop checks nothing, and a skip says so where a pass
  // would look like coverage.
  if (!any) GTEST_SKIP() << "this processor runs every set of this build";
}

TEST(KernelsOption, RefusesANameThisBuildLacksInOneLine) {
  const Outcome outcome = run({"--kernels", "avx1024"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(outcome.out.empty());
  EXPECT_NE(outcome.err.find("'avx1024' is not a kernel set of this build"), std::string::npos)
      << outcome.err;
  // The first newline is also the last character, so the message is exactly one line.
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

// Only names that choose no set: the process keeps the set it chose first, whatever the variable
// says later, and the widest set is the one it chose.
TEST(KernelsOption, TheVariableNamingNoSetIsWarnedAboutAndRecorded) {
  // A null request stands for no variable at all, and the answer is the set the fallback cases
  // expect.
  const std::string widest(choose_kernel_set(nullptr)->name);
  // Each case sets the variable, adds arguments and gives what the report and the warning should
  // say. The second shows two treatments of one text: the JSON keeps the newline and escape
  // character as they are, while the warning spells them out. An empty variable counts as unset
  // and is recorded as null. In the last case the option wins, so the bad variable earns no
  // warning.
  const struct {
    const char* variable;  // null: unset
    std::vector<const char*> args;
    nlohmann::json requested;
    const char* kernels;
    const char* warned_as;  // null: no warning
  } cases[] = {
      {"avx1024", {}, "avx1024", widest.c_str(), "avx1024"},
      {"avx2\n\x1b[1m", {}, "avx2\n\x1b[1m", widest.c_str(), "avx2\\n\\x1b[1m"},
      {"", {}, nullptr, widest.c_str(), nullptr},
      {nullptr, {}, nullptr, widest.c_str(), nullptr},
      {"avx1024", {"--kernels", "reference"}, "reference", "reference", nullptr},
  };
  for (const auto& c : cases) {
    const std::string shown = c.variable == nullptr ? "unset" : c.variable;
    // The null case removes the variable explicitly, because the test program may have inherited
    // one from its caller.
    if (c.variable != nullptr) {
      setenv(kKernelSetVariable, c.variable, 1);
    } else {
      unsetenv(kKernelSetVariable);
    }
    std::vector<const char*> args = {"--order", "3", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome outcome = run(args);
    // This comes before the first ASSERT, which returns from the test when it fails and would
    // otherwise leave the variable set for later tests.
    unsetenv(kKernelSetVariable);
    ASSERT_EQ(outcome.status, 0) << shown << ": " << outcome.err;
    const auto context = nlohmann::json::parse(outcome.out)["context"];
    EXPECT_EQ(context["kernels_requested"], c.requested) << shown;
    EXPECT_EQ(context["kernels"], c.kernels) << shown;
    const auto warning = outcome.err.find("velnor-bench: warning: VELNOR_KERNELS");
    // Compares two truths, so both a missing warning and an unexpected one fail.
    EXPECT_EQ(warning != std::string::npos, c.warned_as != nullptr) << shown << ": " << outcome.err;
    // EXPECT does not stop the test, so the position is checked again before substr uses it; with
    // npos it would throw.
    if (c.warned_as != nullptr && warning != std::string::npos) {
      // The line is cut at its first newline. If the variable's own newline were printed
      // unescaped, the cut would fall inside the name and the comparison would fail.
      const std::string line =
          outcome.err.substr(warning, outcome.err.find('\n', warning) - warning);
      EXPECT_EQ(line, "velnor-bench: warning: VELNOR_KERNELS '" + std::string(c.warned_as) +
                          "' names no kernel set this processor runs; running " + widest);
    }
  }
}

}  // namespace
}  // namespace velnor::cli
