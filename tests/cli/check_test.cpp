// SPDX-License-Identifier: Apache-2.0
// --check and --stress, driven in this process with the kernel sets that go wrong on purpose:
// each worker is a child process of this one, pinned to its CPU.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "allowed_cpus.h"
#include "check/worker_tally.h"
#include "faulty_kernel_set.h"
#include "machine/error_counters.h"
#include "options/check_options.h"
#include "report/formats.h"
#include "report/number_text.h"
#include "velnor/runner/runner.h"

namespace velnor::cli {
namespace {

using testing::FaultPlan;

// Handed to every run, so that --kernels can name them; a run without --kernels includes them too.
// With no fault planted they give the expected bits like any other set.
constexpr std::array<const KernelSet*, 3> kTestSets = {
    &testing::kFaultyKernelSet, &testing::kCrashingKernelSet, &testing::kStallingKernelSet};

// The two streams are kept apart, so that a test can ask for an empty stdout beside a message on
// stderr.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Takes the arguments by value, to put the program's name in front as argv[0]. The runner is
// called in this process, so the faults planted and the CPUs pinned by a test reach the workers
// forked from it. The strings pointed to must outlive the call.
Outcome run(std::vector<const char*> args) {
  args.insert(args.begin(), "velnor-bench");
  std::ostringstream out;
  std::ostringstream err;
  const int status =
      run_cli(static_cast<int>(args.size()), args.data(), out, err, false, kTestSets);
  return {status, out.str(), err.str()};
}

// A wrong status is recorded but does not end the test. Where nothing was printed the result is a
// null value, which counts as empty: the callers assert on that before they look up a key, because
// a lookup in a constant null value throws.
nlohmann::json run_json(std::vector<const char*> args, int expected_status) {
  args.push_back("--json");
  const Outcome outcome = run(args);
  EXPECT_EQ(outcome.status, expected_status) << outcome.err << outcome.out;
  if (outcome.out.empty()) return {};
  return nlohmann::json::parse(outcome.out);
}

using velnor::testing::allowed_cpus;

// Restricts this thread, and so the workers it forks, to some CPUs for the life of the object.
class Pinned {
 public:
  // The old mask is read before the new one is set, so two of these in one scope nest: the second
  // saves the first's mask, and as they are destroyed in reverse order the thread ends with the
  // mask it began with.
  explicit Pinned(const std::vector<std::int32_t>& cpus) {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (const std::int32_t cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &mask);
    EXPECT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
  }
  // A copy would give the old mask back a second time, at its own end.
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  ~Pinned() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_{};
};

// Clears the faults set by a test, whatever it asserted.
struct FaultsCleared {
  // The plans are set outside any one test's scope, so one left behind would go wrong in the next
  // test's workers. A destructor runs even where an ASSERT returns early, and -1 is the number of
  // no CPU.
  ~FaultsCleared() {
    testing::set_fault_plan({.cpu = -1, .after_calls = INT64_MAX});
    testing::set_crash_cpu(-1);
    testing::set_stall(-1, std::chrono::milliseconds(0));
  }
};

// Keeps the report's order, so that comparing it with allowed_cpus() checks the order as well as
// the members.
std::vector<std::int32_t> cpus_of(const nlohmann::json& report) {
  std::vector<std::int32_t> cpus;
  for (const auto& cpu : report["cpus"]) cpus.push_back(cpu["cpu"].get<std::int32_t>());
  return cpus;
}

// The CPU a fault is planted on: the second allowed, so that it is not simply the first.
std::int32_t victim() {
  // Of allowed CPUs 2, 5 and 6 this gives 5; a process with a single CPU gets that one.
  const std::vector<std::int32_t> cpus = allowed_cpus();
  return cpus.size() > 1 ? cpus[1] : cpus[0];
}

// Every set, both solvers, on every CPU and then on all of them together: the threaded team's
// runs are in this test, so it runs under ThreadSanitizer too.
TEST(Check, EveryCpuAndTheThreadedTeamGiveTheKnownAnswers) {
  // Without --kernels and --solver the check takes every set this machine supports and both
  // solvers.
  const nlohmann::json report = run_json({"--check", "--orders", "50,100"}, 0);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report["verdict"], "pass");
  EXPECT_EQ(cpus_of(report), allowed_cpus());
  // Counts the sets as the check is to choose them: the built-in ones this machine supports, and
  // the three test sets. Four supported ones make seven.
  std::size_t sets = 0;
  for (const KernelSet* set : kernel_sets()) sets += set->is_supported() ? 1u : 0u;
  sets += kTestSets.size();
  for (const auto& cpu : report["cpus"]) {
    // One solve for each set, each of the two solvers and each of the two orders: seven sets make
    // 28 on each CPU.
    EXPECT_EQ(cpu["solves"], sets * 2 * 2) << cpu;
    EXPECT_EQ(cpu["mismatches"], 0) << cpu;
    EXPECT_TRUE(cpu["failure"].is_null()) << cpu;
  }
  auto solves = static_cast<std::int64_t>(allowed_cpus().size() * sets * 2 * 2);
  // The run on all CPUs together needs more than one, and takes the blocked solver alone, hence 2
  // for the orders without another 2 for the solvers. Seven sets on four CPUs make 4 * 28 + 14 =
  // 126 solves in all.
  if (allowed_cpus().size() > 1) {
    EXPECT_EQ(report["together"]["solves"], sets * 2) << report["together"];
    EXPECT_EQ(report["together"]["mismatches"], 0);
    solves += static_cast<std::int64_t>(sets * 2);
  }
  EXPECT_EQ(report["solves"], solves);
  EXPECT_EQ(report["known_answer_orders"], nlohmann::json({50, 100}));
  const std::size_t n = allowed_cpus().size();
  EXPECT_EQ(report["verdict_line"], grouped(static_cast<std::int64_t>(n)) +
                                        (n == 1 ? " CPU, " : " CPUs, ") + grouped(solves) +
                                        " solves: every result has the expected bits");
}

// A run whose factors are right and one pivot index wrong: the check compares every bit it
// computed, the pivots among them, and says so.
TEST(Check, AWrongPivotIndexAloneIsAMismatchNamedAsThePivot) {
  const FaultsCleared cleared;
  const std::int32_t cpu = victim();
  // The fault starts with the first call, so the one solve this command gives each CPU is already
  // wrong on the victim.
  testing::set_fault_plan({.cpu = cpu, .after_calls = 0, .pivot = 7});
  const nlohmann::json report =
      run_json({"--check", "--orders", "50", "--kernels", "faulty", "--solver", "classic"}, 1);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report["verdict"], "fail");
  for (const auto& record : report["cpus"]) {
    // The plan names one CPU, so the same set must give the expected bits on all the others.
    if (record["cpu"] != cpu) {
      EXPECT_EQ(record["mismatches"], 0) << record;
      continue;
    }
    ASSERT_GE(record["mismatch_details"].size(), 1u) << record;
    EXPECT_EQ(record["mismatch_details"][0]["first_difference"]["part"], "pivot") << record;
  }
}

TEST(Check, NamesTheCpuWhoseResultsDifferAndTheFlippedBit) {
  const FaultsCleared cleared;
  const std::int32_t cpu = victim();
  // Bit 12 counts from 0 at the lowest, so the one differing bit reads 0x1000 in the report.
  testing::set_fault_plan({.cpu = cpu, .after_calls = 0, .row = 3, .column = 4, .bit = 12});
  const nlohmann::json report =
      run_json({"--check", "--orders", "50,100", "--kernels", "reference,faulty"}, 1);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report["verdict"], "fail");
  for (const auto& record : report["cpus"]) {
    const bool faulty = record["cpu"] == cpu;
    // Two sets, two solvers and two orders make 8 solves. Half of them use the faulty set, so the
    // victim has 4 mismatches and the reference set none.
    EXPECT_EQ(record["solves"], 8) << record;
    EXPECT_EQ(record["mismatches"], faulty ? 4 : 0) << record;
    if (!faulty) continue;
    ASSERT_EQ(record["mismatch_details"].size(), 4u);
    for (const auto& detail : record["mismatch_details"]) {
      EXPECT_EQ(detail["kernels"], "faulty");
      const auto& first = detail["first_difference"];
      EXPECT_EQ(first["part"], "factor");
      EXPECT_EQ(first["row"], 3);
      EXPECT_EQ(first["column"], 4);
      EXPECT_EQ(first["differing_bits"], "0x0000000000001000");
      EXPECT_EQ(first["differing_bit_count"], 1);
      EXPECT_GE(detail["differing_elements"], 1);
    }
  }
  // Null where there is only one CPU. Where the run took place, the fault planted on the victim
  // must not show in it.
  if (!report["together"].is_null()) {
    EXPECT_EQ(report["together"]["mismatches"], 0);
  }

  // The same fault in the text report. One set and one order with both solvers make two solves a
  // CPU, which the verdict gives as 2 of 2.
  const Outcome text = run({"--check", "--orders", "50", "--kernels", "faulty"});
  EXPECT_EQ(text.status, 1);
  const std::string name = "CPU " + std::to_string(cpu) + " (core ";
  EXPECT_NE(text.out.find("mismatch: " + name), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("first: factor row 3, column 4: expected 0x"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("differing 0x0000000000001000 (1 bit: bit 12)"), std::string::npos)
      << text.out;
  // Takes the last line: the search starts before the newline that ends the text and finds the one
  // before it. In "a\nbc\n" it starts at index 3, finds index 1 and leaves "bc\n".
  const std::string verdict = text.out.substr(text.out.rfind('\n', text.out.size() - 2) + 1);
  // Position 0, not merely found: the verdict has to open with the CPU at fault.
  EXPECT_EQ(verdict.find(name), 0u) << verdict;
  EXPECT_NE(verdict.find("): 2 of 2 results differ\n"), std::string::npos) << verdict;
}

TEST(Check, AWorkerThatDiesIsItsCpusFailureAndTheOthersFinish) {
  const FaultsCleared cleared;
  const std::int32_t cpu = victim();
  // The worker on this CPU dies in its first solve, so it reports 0 solves, while the others
  // finish one for each of the two orders.
  testing::set_crash_cpu(cpu);
  const nlohmann::json report = run_json(
      {"--check", "--orders", "50,100", "--kernels", "crashing", "--solver", "classic"}, 1);
  ASSERT_FALSE(report.empty());
  for (const auto& record : report["cpus"]) {
    if (record["cpu"] == cpu) {
      EXPECT_EQ(record["solves"], 0);
      EXPECT_EQ(record["failure"]["kind"], "signal") << record;
      EXPECT_EQ(record["failure"]["signal_name"], "SIGSEGV") << record;
    } else {
      EXPECT_EQ(record["solves"], 2) << record;
      EXPECT_TRUE(record["failure"].is_null()) << record;
    }
  }
  // The reason is also in the one line that sums up the check, with the signal by its name.
  EXPECT_NE(
      report["verdict_line"].get<std::string>().find(": the worker died by SIGSEGV after 0 solves"),
      std::string::npos)
      << report["verdict_line"];
}

TEST(Check, ChecksExactlyTheCpusOfASparseMask) {
  const std::vector<std::int32_t> cpus = allowed_cpus();
  if (cpus.size() < 3) GTEST_SKIP() << "needs 3 CPUs to leave one out, has " << cpus.size();
  // Leaves a gap in the mask: of CPUs 0, 1, 2 and 3 it keeps 0 and 2. A check that counted the
  // CPUs and numbered them from 0 would run on 0 and 1 and fail here.
  const Pinned pinned({cpus[0], cpus[2]});
  const nlohmann::json report =
      run_json({"--check", "--orders", "50", "--kernels", "reference"}, 0);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(cpus_of(report), (std::vector<std::int32_t>{cpus[0], cpus[2]}));
  EXPECT_EQ(report["together"]["cpus"], nlohmann::json({cpus[0], cpus[2]}));

  // The CPU left out above. A thread may set its mask to CPUs outside its present one, as long as
  // its cpuset has them, so the first mask does not stand in the way.
  const Pinned alone({cpus[1]});
  const Outcome one = run({"--check", "--orders", "50", "--kernels", "reference"});
  EXPECT_EQ(one.status, 0) << one.err;
  // One set and one order with both solvers make the 2 solves; a run of all CPUs together would
  // add to them, and has no place on one CPU.
  EXPECT_TRUE(one.out.ends_with("\n1 CPU, 2 solves: every result has the expected bits\n"))
      << one.out;
  EXPECT_EQ(one.out.find("\n  all "), std::string::npos) << "no run of all CPUs together";
}

TEST(Check, AnOrderTheTableLacksIsComputedOnTwoCpusByAThreadOnEachAtOnce) {
  const std::vector<std::int32_t> cpus = allowed_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs 2 CPUs";
  // Order 7 is checked like order 50 but is missing from the known answers, so its expected bits
  // come from this run and need two CPUs that agree.
  const nlohmann::json report =
      run_json({"--check", "--orders", "7,50", "--kernels", "generic"}, 0);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report["orders"], nlohmann::json({7, 50}));
  EXPECT_EQ(report["known_answer_orders"], nlohmann::json({50}));

  EXPECT_EQ(allowed_cpus(), cpus) << "the mask the references pinned is given back";
  const Pinned pinned({cpus[0]});
  // With one CPU there is no second result to agree with: the command ends with status 2 and a
  // message, before it prints any report.
  const Outcome alone = run({"--check", "--orders", "7"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_TRUE(alone.out.empty());
  EXPECT_TRUE(alone.err.ends_with(
      "velnor-bench: order 7 has no known answer, and its expected bits must agree on two CPUs; "
      "this process may run on one\n"))
      << alone.err;
  // Ended before its report, it leaves the report's file as it was.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("velnor-check-output-" + std::to_string(getpid()));
  // The temporary stream is gone at the end of this statement, so the text is in the file before
  // the runner is started on it.
  std::ofstream(file) << "the last report\n";
  const std::string output = file.string();
  // Still pinned to one CPU, so it fails as above, now with a file named for the report. The path
  // is held in a string of its own because the arguments are only pointers.
  EXPECT_EQ(run({"--check", "--orders", "7", "--output", output.c_str()}).status, 2);
  std::ifstream kept(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the last report\n");
  std::filesystem::remove(file);
}

TEST(Stress, KeepsGoingAndCountsEveryMismatch) {
  const FaultsCleared cleared;
  const std::int32_t cpu = victim();
  // The first two calls on the victim stay right, so the count of mismatches has a known distance
  // from the count of solves. Bit 63 is the sign of a double.
  testing::set_fault_plan({.cpu = cpu, .after_calls = 2, .row = 0, .column = 1, .bit = 63});
  const nlohmann::json report =
      run_json({"--stress", "2s", "--load", "all", "--keep-going", "--orders", "50", "--kernels",
                "faulty,reference", "--solver", "classic"},
               1);
  ASSERT_FALSE(report.empty());
  for (const auto& record : report["cpus"]) {
    EXPECT_GT(record["solves"], 0) << record;
    if (record["cpu"] != cpu) {
      EXPECT_EQ(record["mismatches"], 0) << record;
      continue;
    }
    // The faulty set's solves after its first two, which the rates count per set.
    std::int64_t faulty = 0;
    // A CPU's own count of solves mixes both sets, so the faulty set's share is taken from its
    // rates. Should the set be missing, the count stays 0 and the assertion below stops the test.
    for (const auto& rate : record["rates"]) {
      if (rate["kernels"] == "faulty") faulty = rate["solves"];
    }
    // Thousands in two seconds, even in a sanitized build on a loaded CPU; fewer would leave
    // nothing to count.
    ASSERT_GT(faulty, 3) << record;
    // Every solve after the first two must be counted: 5,000 of the faulty set make 4,998
    // mismatches.
    EXPECT_EQ(record["mismatches"], faulty - 2) << record;
    // The first few are kept in detail and the rest counted.
    const std::int64_t mismatches = record["mismatches"];
    // Details kept and details left out must add up to the mismatches, also when there are fewer
    // than the limit and none is left out.
    const auto kept = std::min<std::int64_t>(mismatches, kMismatchDetailsKept);
    EXPECT_EQ(record["mismatch_details"].size(), kept) << record;
    EXPECT_EQ(record["mismatch_details_left_out"], mismatches - kept) << record;
  }
  EXPECT_EQ(report["stress"]["load"], "all");
  EXPECT_TRUE(report["stress"]["keep_going"]);
}

TEST(Stress, StopsAtTheFirstMismatch) {
  const FaultsCleared cleared;
  // Every solve on the victim is wrong from the start, so the stress has a mismatch to stop at as
  // soon as that CPU finishes one.
  testing::set_fault_plan({.cpu = victim(), .after_calls = 0, .row = 2, .column = 2, .bit = 0});
  const nlohmann::json report =
      run_json({"--stress", "10m", "--orders", "50", "--kernels", "faulty"}, 1);
  ASSERT_FALSE(report.empty());
  EXPECT_LT(report["elapsed_seconds"], 600.0);  // before the ten minutes asked for
  // A lower bound only: what matters is that the stress ended early, not how many mismatches it
  // had counted by then.
  EXPECT_GE(report["mismatches"], 1);
}

// The cores of the report none of whose CPUs solved anything: a cycle loads one CPU of a core.
std::vector<std::string> cores_without_solves(const nlohmann::json& report) {
  // Sums the solves per core, so a core counts as loaded when either of its threads worked: CPUs
  // with 12 and 0 solves on one core make 12. The package is part of the key because core numbers
  // may repeat from one package to the next, and a CPU whose core is unknown stands for itself.
  std::map<std::string, std::int64_t> solves;
  for (const auto& record : report["cpus"]) {
    const std::string core =
        record["core"].is_null()
            ? "CPU " + record["cpu"].dump()
            : "core " + record["core"].dump() + " of package " + record["package"].dump();
    // Adding 0 still makes the entry, which is how a core that never solved anything gets into the
    // result.
    solves[core] += record["solves"].get<std::int64_t>();
  }
  std::vector<std::string> idle;
  for (const auto& [core, count] : solves) {
    if (count == 0) idle.push_back(core);
  }
  return idle;
}

TEST(Stress, EveryCoreGetsItsTurnInTheCycle) {
  const nlohmann::json report =
      run_json({"--stress", "2s", "--load", "cycle", "--orders", "50", "--kernels", "generic"}, 0);
  ASSERT_FALSE(report.empty());
  // Compared with an empty list rather than asked whether it is empty, so that a failure prints
  // the cores left idle.
  EXPECT_EQ(cores_without_solves(report), std::vector<std::string>{}) << report["cpus"];
  // A cycle has no run of all CPUs together to report.
  EXPECT_TRUE(report["together"].is_null());
}

// A turn is a solve at least, and here the first core's outlasts the whole stress, as a core a
// loaded machine runs late may: the cores after it still get their turns.
TEST(Stress, TheFirstRoundReachesEveryCoreWhenATurnOutlastsTheStress) {
  const std::vector<std::int32_t> cpus = allowed_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs 2 CPUs";
  const FaultsCleared cleared;
  // One solve on the first CPU now takes 1.5 seconds of a stress of one second, so the time is up
  // before the second core's first turn. That turn must still come, for the cores after it as
  // well.
  testing::set_stall(cpus[0], std::chrono::milliseconds(1500));
  const nlohmann::json report = run_json({"--stress", "1s", "--load", "cycle", "--orders", "50",
                                          "--kernels", "stalling", "--solver", "classic"},
                                         0);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(cores_without_solves(report), std::vector<std::string>{}) << report["cpus"];
}

TEST(CheckOptions, NonsenseCombinationsAreUsageErrorsInOneLine) {
  // Options that need a mode, two modes at once, options that only a plain run takes, durations
  // without a unit, of zero, negative or with a fraction, and lists with an unknown or an empty
  // name. Each must end with status 2 before any work starts.
  const std::vector<std::vector<const char*>> cases = {
      {"--load", "all"},
      {"--keep-going"},
      {"--check", "--keep-going"},
      {"--check", "--stress", "2s"},
      {"--check", "--warmup", "1"},
      {"--check", "--seed", "1"},
      {"--stress", "2s", "--interleave", "off"},
      {"--check", "--threads", "2", "--solver", "blocked"},
      {"--stress", "2s", "--runs", "2"},
      {"--stress", "2"},
      {"--stress", "0s"},
      {"--stress", "-5s"},
      {"--stress", "1.5h"},
      {"--stress", "2s", "--load", "some"},
      {"--check", "--kernels", "reference,avx1024"},
      {"--check", "--kernels", "reference,"},
  };
  for (const auto& args : cases) {
    const Outcome outcome = run(args);
    std::string shown;
    // Joins the arguments, so that a failure says which case it was.
    for (const char* arg : args) shown += std::string(arg) + " ";
    EXPECT_EQ(outcome.status, 2) << shown << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << shown;
    // The first newline has to be the last character, so a message of two lines fails.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << shown << outcome.err;
  }
}

// What the line says must be what is wrong: the limit a duration has, what each mode runs.
TEST(CheckOptions, TheMessageNamesTheLimitAndWhatTheModeRuns) {
  const struct {
    std::vector<const char*> args;
    const char* said;
  } cases[] = {
      {{"--stress", "999h"},
       "--stress: must be a duration from 1s to 672h (28 days), such as 90s, 10m or 2h, not "
       "'999h'"},
      {{"--stress", "2s", "--threads", "2"},
       "--threads does not go with --stress: it runs one thread on each CPU"},
      {{"--check", "--threads", "2"},
       "--threads does not go with --check: it runs a thread on each CPU, and then the blocked "
       "solver on all of them"},
      {{"--kernels", "reference,generic"},
       "--kernels: a list of kernel sets ('reference,generic') goes with --check or --stress; a "
       "run takes one set"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 2) << c.said;
    // Compared as a whole, from the program's name to the pointer to --help: a change of wording
    // in the options has to be made here too.
    EXPECT_EQ(outcome.err, std::string("velnor-bench: ") + c.said + "; see velnor-bench --help\n");
  }
}

TEST(CheckOptions, DurationsAreAWholeNumberAndAUnit) {
  EXPECT_EQ(parse_duration("90s"), 90);
  EXPECT_EQ(parse_duration("10m"), 600);
  EXPECT_EQ(parse_duration("2h"), 7200);
  // The upper limit is itself allowed: 672 hours are 28 days of 24, or 2,419,200 seconds, and 673h
  // below is refused.
  EXPECT_EQ(parse_duration("672h"), kMaxStressSeconds);
  // A sign, a space, an unknown unit and a missing number or unit are all refused. The last one is
  // beyond 64 bits: it must be turned down, not wrapped round to some smaller number that would
  // pass.
  for (const char* bad :
       {"", "s", "5", "0s", "673h", "+5s", "5 s", "5d", "99999999999999999999s"}) {
    EXPECT_FALSE(parse_duration(bad)) << bad;
  }
}

// A tally of the rates given per point, each point's solves in turn.
WorkerTally tally_of_rates(const std::vector<std::vector<double>>& rates) {
  // The rates need one place per point before the first solve is tallied, since the point's index
  // chooses the place. {{100, 100}, {10}} makes three solves, two at point 0 and one at point 1;
  // the null pointer says that the result was right.
  WorkerTally t;
  t.rates.resize(rates.size());
  for (std::size_t p = 0; p < rates.size(); ++p) {
    for (const double rate : rates[p]) tally_solve(t, p, rate, nullptr);
  }
  return t;
}

// A long stress on a faulty CPU under --keep-going: what the tally holds is the same after its
// first solve at each point and its first few mismatches as after a million solves.
TEST(WorkerTally, HoldsTheSameAfterAMillionSolvesAsAfterTheFirst) {
  // A fixed seed, so that each run of the test tallies the same rates.
  std::mt19937_64 random(28);
  std::uniform_real_distribution<double> rate(4'800.0, 5'200.0);
  WorkerTally tally;
  tally.rates.resize(2);
  MismatchRecord record;
  // Counts the capacity of the details and not their number, because the capacity is the memory
  // they take; to this it adds what each point's sketch holds.
  const auto held = [&tally] {
    std::size_t bytes = tally.mismatch_details.capacity() * sizeof(MismatchRecord);
    for (const QuantileSketch& rates : tally.rates) bytes += rates.bytes_held();
    return bytes;
  };
  std::size_t held_early = 0;
  constexpr std::int64_t kSolves = 1'000'000;
  for (std::int64_t k = 0; k < kSolves; ++k) {
    // Every third solve a mismatch.
    tally_solve(tally, static_cast<std::size_t>(k % 2), rate(random),
                k % 3 == 0 ? &record : nullptr);
    // Mismatches fall on 0, 3, 6 and so on, so by this solve there has been one more than the
    // tally keeps: the details are full and the first one has been left out. From here on nothing
    // may grow.
    if (k == 3 * static_cast<std::int64_t>(kMismatchDetailsKept)) held_early = held();
  }
  EXPECT_EQ(tally.solves, kSolves);
  // Rounded up, because solve 0 is a mismatch too: of a million solves 333,334.
  EXPECT_EQ(tally.mismatches, (kSolves + 2) / 3);
  EXPECT_EQ(held(), held_early);
  EXPECT_EQ(tally.mismatch_details.size(), kMismatchDetailsKept);
  for (const QuantileSketch& rates : tally.rates) {
    // Each sketch takes its full number of buckets, whatever the number of rates put into it.
    EXPECT_EQ(rates.bytes_held(), QuantileSketch::kMaxBuckets * sizeof(std::uint64_t));
  }
}

TEST(CheckReport, ACpuWellBelowTheMedianAtEachPointIsSlow) {
  // Gives every tally a place, with the same CPU number for all: the reports are told apart below
  // by their position.
  const auto tally = [](std::vector<std::vector<double>> rates) {
    WorkerTally t = tally_of_rates(rates);
    t.places = {{.cpu = 0}};
    return t;
  };
  const std::vector<PointKey> points = {{.order = 10, .kernels = &active_kernel_set()},
                                        {.order = 20, .kernels = &active_kernel_set()}};
  // Medians per point: 100 and 10. The fourth CPU is slow at both, the last two at one only.
  const std::vector<WorkerTally> cpus = {tally({{100, 100}, {10}}), tally({{100}, {10}}),
                                         tally({{100}, {10}}),      tally({{70}, {7}}),
                                         tally({{81}, {10}}),       tally({{100}, {6}})};
  const std::vector<WorkerReport> reports = cpu_reports(cpus, points);
  // Slow means well below the median at every point. The fourth CPU is at 0.7 of it at both; the
  // fifth is at 0.81 and 1, and the sixth at 1 and 0.6, so neither counts as slow.
  const bool slow[] = {false, false, false, true, false, false};
  for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i].slow, slow[i]) << i;
  EXPECT_DOUBLE_EQ(reports[3].relative_rate, 0.7);
  // The mean over the points, 1.0 and 0.6. It shows that a CPU slow at one order only is not
  // flagged, though its overall rate has dropped.
  EXPECT_DOUBLE_EQ(reports[5].relative_rate, 0.8);
  EXPECT_EQ(reports[0].rates[0].solves, 2u);
  EXPECT_EQ(reports[0].median_mflops, 100.0);  // of 100, 100 and 10
}

// Writes the workers' reports in both formats, the text's and the JSON's.
std::pair<std::string, nlohmann::json> check_reports(const std::vector<WorkerReport>& workers) {
  // One verdict feeds both formats, so they are compared on the same facts. A reporter is driven
  // in a fixed order: begin, each worker, the verdict of the whole check, then end; the JSON is
  // parsed once both have ended.
  const CheckVerdict verdict = check_verdict(workers, false, 0.0);
  std::ostringstream text;
  std::ostringstream json;
  for (const bool as_json : {false, true}) {
    const std::unique_ptr<RunnerReporter> reporter =
        as_json ? make_check_json_reporter(json) : make_check_text_reporter(text);
    reporter->begin({.run = {}, .points = {}});
    for (const WorkerReport& worker : workers) reporter->add(WorkerDone{worker});
    reporter->add(CheckDone{verdict});
    reporter->end();
  }
  return {text.str(), nlohmann::json::parse(json.str())};
}

// Solves short enough for the scheduler's slices run at full rate on a CPU that shares its core,
// which then does less of them per second of wall time: the work per second shows it.
TEST(CheckReport, ACpuThatDoesLessWorkPerSecondOfWallTimeIsSlowToo) {
  const auto tally = [](std::size_t solves, double rate, double busy_seconds) {
    // The same number of solves at both points, the second at a tenth of the rate, as a larger
    // order might have; only the number of solves and the wall time then tell the CPUs apart.
    WorkerTally t =
        tally_of_rates({std::vector<double>(solves, rate), std::vector<double>(solves, rate / 10)});
    t.busy_seconds = busy_seconds;
    t.places = {{.cpu = 2, .core = 2, .package = 0, .core_index = 2}};
    return t;
  };
  const std::vector<PointKey> points = {{.order = 200, .kernels = &active_kernel_set()},
                                        {.order = 1000, .kernels = &active_kernel_set()}};
  // The same solves in more wall time (a check), and fewer solves in the same (a stress).
  const std::vector<WorkerTally> cpus = {tally(30, 100, 1.0), tally(30, 100, 1.0),
                                         tally(30, 100, 3.0), tally(10, 100, 1.0),
                                         tally(30, 100, 1.0)};
  const std::vector<WorkerReport> reports = cpu_reports(cpus, points);
  // The third CPU took three seconds for what the others did in one, and the fourth did 10 solves
  // at each point where the others did 30: a third of the median's work per second either way.
  const double work_rates[] = {1.0, 1.0, 1.0 / 3, 1.0 / 3, 1.0};
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // The rate within a solve is the same everywhere, so it cannot show the two slow CPUs. They
    // are flagged for their work alone, being below 0.8 of the median, and slow_by_rate stays
    // false.
    EXPECT_DOUBLE_EQ(reports[i].relative_rate, 1.0) << i;
    EXPECT_NEAR(reports[i].relative_work_rate, work_rates[i], 1e-12) << i;
    EXPECT_EQ(reports[i].slow, work_rates[i] < 0.8) << i;
    EXPECT_FALSE(reports[i].slow_by_rate) << i;
  }
  const auto [text, json] = check_reports(reports);
  EXPECT_NE(text.find("slow: CPU 2 (core 2) does 0.33 of the median CPU's work per second "
                      "of wall time, at 1.00 of its rate a solve: sharing its core with "
                      "other work, which takes the time between its solves\n"),
            std::string::npos)
      << text;
  // All five tallies carry CPU 2's place, so the index picks the third worker by its position and
  // not by its number.
  const auto record = json["cpus"][2];
  EXPECT_EQ(record["slow_by"], nlohmann::json::array({"work per second"}));
  EXPECT_NEAR(record["relative_work_rate"].get<double>(), 1.0 / 3, 1e-12);
}

TEST(CheckReport, SaysWhichErrorCountersChangedOrThatTheMachineHasNone) {
  WorkerReport cpu;
  cpu.places = {{.cpu = 0, .core = 0, .package = 0, .core_index = 0}};
  // The first two fields say whether memory counts and machine-check counts could be read, the
  // third what changed. The line speaks only of what could be read: the third case has memory
  // counts alone and says nothing of machine checks.
  const struct {
    ErrorCounterReport counters;
    const char* line;
  } cases[] = {
      {{false, false, {}}, "error counters: not available here\n"},
      {{true, true, {}}, "error counters: memory (EDAC) and machine-check counts unchanged\n"},
      {{true, false, {{"mc0 ce_count", 3, 5}, {"mc1 ue_count", 0, 1}}},
       "error counters: memory (EDAC) counts changed: mc0 ce_count 3 to 5, mc1 ue_count 0 to 1\n"},
      {{false, true, {}}, "error counters: machine-check counts unchanged\n"},
  };
  for (const auto& c : cases) {
    CheckVerdict verdict = check_verdict(std::span(&cpu, 1), false, 0.0);
    // Puts the case's counters into a finished verdict, so that the test does not depend on what
    // this machine offers.
    verdict.error_counters = c.counters;
    std::ostringstream text;
    std::ostringstream json;
    for (const bool as_json : {false, true}) {
      const std::unique_ptr<RunnerReporter> reporter =
          as_json ? make_check_json_reporter(json) : make_check_text_reporter(text);
      reporter->begin({.run = {}, .points = {}});
      reporter->add(WorkerDone{cpu});
      reporter->add(CheckDone{verdict});
      reporter->end();
    }
    EXPECT_NE(text.str().find(c.line), std::string::npos) << text.str();
    const auto counters = nlohmann::json::parse(json.str())["error_counters"];
    EXPECT_EQ(counters["memory_available"], c.counters.memory_available);
    EXPECT_EQ(counters["machine_checks_available"], c.counters.machine_checks_available);
    EXPECT_EQ(counters["changes"].size(), c.counters.changes.size());
  }
}

TEST(Check, SkipSingularLeavesTheSingularOrdersOutAndNamesThem) {
  // One CPU is enough and keeps the test short. It also shows that every order left has a known
  // answer, since an order without one is refused on a single CPU.
  const Pinned one_cpu({allowed_cpus().front()});
  const struct {
    std::vector<const char*> args;
    std::vector<std::int32_t> orders;
    const char* said;
  } cases[] = {
      {{"--check", "--skip-singular"},
       {1, 50, 100, 200, 500, 1000},
       "2 orders whose matrix "
       "repeats a row: 256, 512\n"},
      {{"--check", "--orders", "200,256", "--skip-singular"},
       {200},
       "1 order whose matrix "
       "repeats a row: 256\n"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    // Passed to run() and not to run_json(), because the test also needs what went to stderr.
    args.insert(args.end(), {"--kernels", "generic", "--solver", "classic", "--json"});
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(nlohmann::json::parse(outcome.out)["orders"], c.orders);
    // The note goes to stderr, so that stdout remains JSON that parses.
    EXPECT_NE(outcome.err.find(std::string("velnor-bench: --skip-singular leaves out ") + c.said),
              std::string::npos)
        << outcome.err;
  }
}

// Each CPU's identity beside its place; a field the CPUs disagree on is said per CPU, and the
// PPIN, which names the part to replace, goes into the CPU's mismatch line.
TEST(CheckReport, GivesEachCpusIdentityAndWhereTheCpusDiffer) {
  std::vector<WorkerReport> workers(3);
  // CPU 0 alone is on node 0; CPU 2 alone is the second thread, has another microcode and exposes
  // a PPIN. Family, model and stepping are the same for all, so the text must give them once.
  for (std::int32_t cpu = 0; cpu < 3; ++cpu) {
    WorkerReport& worker = workers[static_cast<std::size_t>(cpu)];
    worker.places = {{.cpu = cpu, .core = cpu, .package = 0, .core_index = cpu}};
    CpuIdentity identity;
    identity.cpu = cpu;
    identity.numa_node = cpu == 0 ? 0 : 1;
    identity.thread = cpu == 2 ? 1 : 0;
    identity.family = 25;
    identity.model = 1;
    identity.stepping = 1;
    identity.microcode = cpu == 2 ? 0xa0011d5 : 0xa0011d1;
    if (cpu == 2) identity.ppin = 0x2e4a1b3c5d6f7081;
    worker.identity = identity;
  }
  MismatchRecord record;
  record.point.order = 50;
  record.point.kernels = find_kernel_set("reference");
  record.utc_time = "2027-01-04T07:00:00Z";
  // The part's name is a fixed array of characters: the size bounds the copy and keeps the
  // terminating null inside it.
  std::snprintf(record.mismatch.part, sizeof record.mismatch.part, "factor");
  // 1 and 3 differ in a single bit, bit 1.
  record.mismatch.expected_bits = 1;
  record.mismatch.computed_bits = 3;
  record.mismatch.differing_elements = 1;
  // The count and the details are separate fields, so both are set by hand and must agree: one
  // mismatch, one record.
  workers[2].mismatches = 1;
  workers[2].mismatch_details.push_back(record);

  const auto [text, json] = check_reports(workers);
  EXPECT_NE(text.find("  CPU  core  package  node      solves"), std::string::npos) << text;
  // The row of CPU 1: core 1, package 0, node 1 and no solves. The spaces are part of what is
  // expected, as they line the row up under the header.
  EXPECT_NE(text.find("\n    1     1        0     1           0"), std::string::npos) << text;
  // CPUs with the same value are joined into a range, 0-1, and the one that differs stands beside
  // it. A PPIN that some CPUs lack is given for those that have it, and the others are named as
  // not exposing it.
  EXPECT_NE(text.find("\nprocessors: family 25, model 1, stepping 1, microcode differs: "
                      "0xa0011d1 on CPUs 0-1, 0xa0011d5 on CPU 2; PPIN 0x2e4a1b3c5d6f7081 on CPU "
                      "2, not exposed on CPUs 0-1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nmismatch: CPU 2 (core 2, package 0, PPIN 0x2e4a1b3c5d6f7081), "),
            std::string::npos)
      << text;
  const auto& cpus = json["cpus"];
  ASSERT_EQ(cpus.size(), 3u);
  EXPECT_EQ(cpus[2]["numa_node"], 1);
  EXPECT_EQ(cpus[2]["thread"], 1);
  EXPECT_EQ(cpus[2]["family"], 25);
  EXPECT_EQ(cpus[2]["model"], 1);
  EXPECT_EQ(cpus[2]["stepping"], 1);
  EXPECT_EQ(cpus[2]["microcode"], "0xa0011d5");
  EXPECT_EQ(cpus[2]["ppin"], "0x2e4a1b3c5d6f7081");
  // A number that was not read is null, so that it cannot be taken for a PPIN of zero.
  EXPECT_TRUE(cpus[0]["ppin"].is_null());

  // Where nothing could be read, every field is null and the text says so.
  for (WorkerReport& worker : workers) {
    // Only the CPU's number is kept; the new identity replaces the whole of the old one, so
    // nothing read before can remain in the report.
    CpuIdentity bare;
    bare.cpu = worker.places.front().cpu;
    worker.identity = bare;
  }
  const auto [bare_text, bare_json] = check_reports(workers);
  EXPECT_NE(bare_text.find("\nprocessors: family, model, stepping and microcode not exposed "
                           "here; PPIN not exposed here\n"),
            std::string::npos)
      << bare_text;
  for (const char* key :
       {"numa_node", "thread", "family", "model", "stepping", "microcode", "ppin"}) {
    EXPECT_TRUE(bare_json["cpus"][0][key].is_null()) << key;
  }
}

TEST(Check, ReadsTheErrorCountersThisMachineHas) {
  // Order 1 and a single set make the shortest check there is; the counters are read whatever is
  // solved.
  const nlohmann::json report = run_json({"--check", "--orders", "1", "--kernels", "generic"}, 0);
  ASSERT_FALSE(report.empty());
  // Read a second time, by the test itself. Only whether each source exists is compared and never
  // its counts, which may move between the two readings.
  const ErrorCounters counters = read_error_counters();
  EXPECT_EQ(report["error_counters"]["memory_available"], counters.memory.has_value());
  EXPECT_EQ(report["error_counters"]["machine_checks_available"],
            counters.machine_checks.has_value());
}

}  // namespace
}  // namespace velnor::cli
