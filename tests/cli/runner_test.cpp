// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bits.h"
#include "run_in_process.h"
#include "runs/known_answer.h"
#include "velnor/rounding.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

// The normalised residual every conforming machine computes at an order of the committed table,
// before rounding.
double committed_residual(std::int32_t order) {
  // An ASSERT would not compile in a function that returns a value, so a missing order is recorded
  // as a failure and 0.0 is returned, letting the calling test run on to its end.
  const std::optional<RunDigest> digest = known_digest(order);
  EXPECT_TRUE(digest.has_value()) << "order " << order << " is not in the committed table";
  return digest ? digest->details.normalised_residual : 0.0;
}

// Used with regex_match, which must consume the whole output, so an extra or missing line fails.
// Rate and time vary and are held only to their shape, while the residual and the precision are
// fixed digits: 2.22044605e-16 is 2^-52 to nine significant digits.
const std::regex kFourLines(
    "Mflop/s: (inf|[0-9]+\\.[0-9]{2})\n"
    "Time: [0-9]+\\.[0-9]{4}\n"
    "Norm Res: 3\\.4500\n"
    "Precision: 2\\.22044605e-16\n");

TEST(Runner, WithoutArgumentsPrintsExactlyTheFourLines) {
  const Outcome outcome = run({});
  EXPECT_EQ(outcome.status, kExitSuccess);
  EXPECT_TRUE(std::regex_match(outcome.out, kFourLines)) << outcome.out;
}

TEST(Runner, KeepsTheDecimalPointUnderACommaLocale) {
  // The locale belongs to the whole process. When this call fails it changes nothing, so leaving
  // the test here needs no restoring.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing; tools/install-dependencies generates it";
  const Outcome text = run({});
  const Outcome json = run({"--order", "50", "--json"});
  // Restored before any result is checked, so that neither the parsing below nor a later test runs
  // under the comma locale. Nothing between the two setlocale calls may leave the test early.
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(std::regex_match(text.out, kFourLines)) << text.out;
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_SAME_BITS(report["runs"][0]["normalised_residual"].get<double>(), committed_residual(50));
}

TEST(Runner, SeveralRunsAddASummary) {
  const struct {
    std::vector<const char*> args;
    const char* heading;
  } cases[] = {
      {{"--order", "20", "--runs", "3"}, "Summary of 3 runs on 1 thread"},
      {{"--order", "20", "--runs", "3", "--solver", "blocked", "--threads", "2"},
       "Summary of 3 runs on 2 threads"},
  };
  // A run is recognised by its four lines in sequence. The summary also has lines starting with
  // Mflop/s and Time, but no Norm Res follows them, so it is not counted as a fourth run.
  const std::regex run_block(
      "Mflop/s: [^\n]+\nTime: [^\n]+\nNorm Res: [^\n]+\nPrecision: [^\n]+\n");
  // A rate can be infinite, and its deviation from an infinite median is then inf - inf, a NaN.
  // The words are therefore accepted beside ordinary figures with two decimals.
  const std::string number = "([0-9]+\\.[0-9]{2}|inf|nan)";
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, kExitSuccess);
    const std::regex summary(std::string(c.heading) + " \\(min / median / max\\)\n" +
                             "Mflop/s: " + number + " / " + number + " / " + number + "\n" +
                             "Time: [0-9]+\\.[0-9]{6} / [0-9]+\\.[0-9]{6} / [0-9]+\\.[0-9]{6}\n" +
                             "Mflop/s quartiles: " + number + " / " + number +
                             ", median absolute deviation: " + number +
                             " \\(([0-9]+\\.[0-9]|inf|nan|-nan)%\\)\n$");
    // Iterating over the matches and measuring the distance to the end iterator counts the blocks
    // without overlap. The iterators point into outcome.out, which has to stay alive and unchanged
    // meanwhile.
    const auto blocks =
        std::distance(std::sregex_iterator(outcome.out.begin(), outcome.out.end(), run_block),
                      std::sregex_iterator());
    EXPECT_EQ(blocks, 3);
    // The run blocks come first, so this searches instead of matching the whole text. The $ in the
    // pattern keeps the summary as the last thing printed.
    EXPECT_TRUE(std::regex_search(outcome.out, summary)) << outcome.out;
  }
}

TEST(Runner, JsonReadsBackToTheSameBits) {
  // Orders of the committed table; the rounded figure is the engine's rounding of its residual.
  for (const char* order : {"50", "100"}) {
    const double residual = committed_residual(std::stoi(order));
    const double norm_res = round_figure(residual, 100.0);
    const Outcome outcome = run({"--order", order, "--json", "--runs", "2"});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    const auto report = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(report["order"], std::stoi(order));
    EXPECT_EQ(report["solver"], "classic");
    ASSERT_EQ(report["runs"].size(), 2u);
    for (const auto& r : report["runs"]) {
      // Compared bit for bit and without a tolerance: the JSON text must carry enough digits for
      // the parsed double to be the very one that was computed.
      EXPECT_SAME_BITS(r["normalised_residual"].get<double>(), residual);
      EXPECT_SAME_BITS(r["norm_res"].get<double>(), norm_res);
      EXPECT_SAME_BITS(r["precision"].get<double>(), 0x1p-52);
      EXPECT_EQ(r["zero_pivot"], 0);
      EXPECT_EQ(r["singular"], false);
      for (const char* key : {"mflops", "time", "operation_count", "largest_element",
                              "residual_max", "solution_max"}) {
        // Rates and times differ from run to run, so only the type is checked. That still rules
        // out a value that is not finite, which the report would hold as null.
        EXPECT_TRUE(r[key].is_number()) << key;
      }
    }
    const auto& summary = report["summary"];
    // The order of the three figures holds however fast the machine is, so it can be checked
    // without knowing any of the values.
    for (const char* figure : {"mflops", "time"}) {
      EXPECT_LE(summary[figure]["min"].get<double>(), summary[figure]["median"].get<double>());
      EXPECT_LE(summary[figure]["median"].get<double>(), summary[figure]["max"].get<double>());
    }
    for (const char* key :
         {"processor", "compiler", "compiler_version", "engine_flags", "build_type", "kernels"}) {
      EXPECT_TRUE(report["context"][key].is_string()) << key;
    }
    // With contraction off, the compiler does not fuse a multiplication and an addition into one
    // operation that rounds once. Such fusing could change the last bits, which the residual
    // comparisons above would notice.
    EXPECT_NE(report["context"]["engine_flags"].get<std::string>().find("-ffp-contract=off"),
              std::string::npos);
  }
}

// The report is written a value at a time; it must stay the document nlohmann writes, byte for
// byte, with NaN as null.
TEST(Runner, JsonIsLaidOutAsOneDocumentDumped) {
  // Order 1 has a NaN residual and so covers null in the layout; order 30 covers ordinary numbers.
  for (const char* order : {"1", "30"}) {
    const Outcome outcome = run({"--order", order, "--runs", "3", "--json"});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    // ordered_json keeps the keys in the order they were read, where plain json would sort them
    // and the dump would differ. dump(2) indents by two spaces and ends without a newline, hence
    // the one added.
    EXPECT_EQ(nlohmann::ordered_json::parse(outcome.out).dump(2) + "\n", outcome.out);
  }
}

TEST(Runner, BlockedSolverGivesTheClassicFiguresOnAnyNumberOfThreads) {
  // Orders on both sides of the blocking and of one group, and the singular order 256.
  const std::string all = std::to_string(usable_processor_count());
  for (const char* order : {"7", "200", "256", "1000"}) {
    const Outcome classic = run({"--order", order, "--json"});
    ASSERT_EQ(classic.status, kExitSuccess) << classic.err;
    const auto want = nlohmann::json::parse(classic.out);
    EXPECT_EQ(want["threads"], 1);
    for (const char* threads : {"1", "2", "3", "4", "7", "all"}) {
      const Outcome blocked =
          run({"--order", order, "--json", "--solver", "blocked", "--threads", threads});
      ASSERT_EQ(blocked.status, kExitSuccess) << blocked.err;
      const auto got = nlohmann::json::parse(blocked.out);
      EXPECT_EQ(got["solver"], "blocked");
      // The report holds the thread count as a number, and dump turns it into text to compare with
      // the argument: 3 becomes "3". For "all" it must be the count of usable processors and not
      // the word.
      EXPECT_EQ(got["threads"].dump(), std::string(threads) == "all" ? all : threads);
      // The rate and the time are left out because they depend on the machine's load. The figures
      // listed here must not depend on the solver or on how the work was divided among threads.
      for (const char* key :
           {"norm_res", "precision", "operation_count", "largest_element", "residual_max",
            "solution_max", "normalised_residual", "zero_pivot", "singular"}) {
        // Comparing JSON values is exact, so a residual that differs in its last bit on some
        // thread count is a failure.
        EXPECT_EQ(got["runs"][0][key], want["runs"][0][key])
            << "order " << order << ", " << threads << " threads, " << key;
      }
    }
  }
}

TEST(Runner, ThreadsLeaveTheTextReportAsItIs) {
  const Outcome outcome = run({"--solver", "blocked", "--threads", "3"});
  EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
  // The pattern also fixes the residual at 3.4500, so besides the layout this checks that the
  // blocked solver on three threads prints the classic solver's figure.
  EXPECT_TRUE(std::regex_match(outcome.out, kFourLines)) << outcome.out;
}

// In a sweep of both solvers the threads are the blocked solver's; the classic one has one.
TEST(Runner, ASweepGivesTheThreadsToTheBlockedSolverAlone) {
  const Outcome outcome =
      run({"--order", "300", "--solver", "classic,blocked", "--threads", "3", "--json"});
  ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
  const auto sweep = nlohmann::json::parse(outcome.out);
  // A sweep's document holds a report for each point under "reports", here in the order the
  // solvers were named. The size is asserted first because the lines below index both entries.
  ASSERT_EQ(sweep["reports"].size(), 2u);
  EXPECT_EQ(sweep["reports"][0]["threads"], 1);
  EXPECT_EQ(sweep["reports"][1]["threads"], 3);
  EXPECT_EQ(sweep["reports"][1]["runs"][0]["normalised_residual"],
            sweep["reports"][0]["runs"][0]["normalised_residual"]);
}

TEST(Runner, TheClassicSolverRefusesMoreThanOneThread) {
  for (const char* threads : {"2", "all"}) {
    // Without --solver the classic solver is the default, so the refusal must be the same whether
    // it was named or not. The test expects "all" to be refused whatever the number of processors.
    for (const bool named : {false, true}) {
      std::vector<const char*> args = {"--threads", threads};
      if (named) args.insert(args.end(), {"--solver", "classic"});
      const Outcome outcome = run(args);
      EXPECT_EQ(outcome.status, kExitUsage) << threads;
      EXPECT_TRUE(outcome.out.empty()) << threads;
      // The first newline must be the last character, which means exactly one line. Empty text
      // would pass as well, since npos equals 0 - 1 in unsigned arithmetic, so the search for the
      // wording below is needed too.
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
      EXPECT_NE(outcome.err.find("one column at a time"), std::string::npos) << outcome.err;
    }
  }
  // Naming a single thread is still allowed with the classic solver; only a larger count is an
  // error.
  EXPECT_EQ(run({"--threads", "1", "--order", "3"}).status, kExitSuccess);
}

// Its rate counts the work of steps that were skipped: said once on stderr, marked in every run.
TEST(Runner, ASingularSystemIsSaidOnceAndMarkedInEveryRun) {
  const std::string warning =
      "velnor-bench: warning: the system of order 256 is singular (first zero pivot at step 73): "
      "Mflop/s counts work that was skipped\n";
  const Outcome json = run({"--order", "256", "--runs", "2", "--json"});
  ASSERT_EQ(json.status, kExitSuccess) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  for (const auto& r : report["runs"]) EXPECT_EQ(r["singular"], true);
  const Outcome text = run({"--order", "256", "--runs", "2", "--solver", "blocked"});
  EXPECT_EQ(text.status, kExitSuccess);
  // Both solvers at each of two singular orders: said once per order.
  const Outcome sweep = run({"--orders", "256,800", "--solver", "classic,blocked"});
  EXPECT_EQ(sweep.status, kExitSuccess);
  for (const Outcome* outcome : {&json, &text, &sweep}) {
    // The text is searched for and not compared whole, because stderr can hold other lines, such
    // as the sweep's warning for order 800.
    const auto at = outcome->err.find(warning);
    EXPECT_NE(at, std::string::npos) << outcome->err;
    // A second search from just past the first match must find nothing, which proves the warning
    // was said once. If the first found nothing, at + 1 wraps round to 0 and the search simply
    // starts from the beginning.
    EXPECT_EQ(outcome->err.find(warning, at + 1), std::string::npos) << outcome->err;
  }
  const Outcome regular = run({"--order", "200", "--runs", "2"});
  EXPECT_EQ(regular.err.find("singular"), std::string::npos) << regular.err;
}

TEST(Runner, JsonWritesNanAsNull) {
  const Outcome outcome = run({"--order", "1", "--json"});  // 0 / 0 residual
  const auto report = nlohmann::json::parse(outcome.out);
  // JSON has no way to write NaN. Rounding a NaN leaves it a NaN, so both the full residual and
  // the rounded one come out as null.
  EXPECT_TRUE(report["runs"][0]["normalised_residual"].is_null());
  EXPECT_TRUE(report["runs"][0]["norm_res"].is_null());
}

// Checks what every usage error has in common: the usage status, nothing on stdout, and one line
// on stderr that starts with the program's name and points to --help. The arguments are joined
// into `shown` so that a failure tells which case it was.
void expect_usage_error(const std::vector<const char*>& args) {
  const Outcome outcome = run(args);
  std::string shown;
  for (const char* arg : args) shown += std::string(shown.empty() ? "" : " ") + arg;
  EXPECT_EQ(outcome.status, kExitUsage) << shown;
  EXPECT_TRUE(outcome.out.empty()) << shown;
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << shown << ": " << outcome.err;
  // rfind with position 0 can match only at the very start, so this is a test for the prefix that
  // does not scan the rest of the line.
  EXPECT_EQ(outcome.err.rfind("velnor-bench: ", 0), 0u) << shown;
  EXPECT_NE(outcome.err.find("--help"), std::string::npos) << shown;
}

TEST(Runner, BadInputGetsOneLineAndStatusTwo) {
  // Numbers must be plain decimal digits from end to end, so signs, fractions, exponents and
  // hexadecimal are refused along with empty and missing values. 18446744073709551616 is 2^64, one
  // more than an unsigned 64-bit integer can hold. Words are matched by case: "ALL" is refused
  // though "all" is a valid thread count.
  const std::vector<std::vector<const char*>> cases = {
      {"--order", "abc"},
      {"--order", "0"},
      {"--order", "46341"},
      {"--order", "1.5"},
      {"--order", "-5"},
      {"--order", "1e3"},
      {"--order", "0x10"},
      {"--order", ""},
      {"--order", "99999999999"},
      {"--order"},
      {"--runs", "0"},
      {"--runs", "-3"},
      {"--runs", "2.0"},
      {"--runs", "1000001"},
      {"--bogus"},
      {"--solver", "fast"},
      {"--solver", ""},
      {"--solver"},
      {"--kernels", ""},
      {"--kernels"},
      {"--threads", "0"},
      {"--threads", "-2"},
      {"--threads", "1.5"},
      {"--threads", ""},
      {"--threads", "1025"},
      {"--threads", "ALL"},
      {"--threads"},
      {"--seed", "x"},
      {"--seed", "-1"},
      {"--seed", "1.5"},
      {"--seed", ""},
      {"--seed", "18446744073709551616"},
      {"--seed", "+3"},
      {"--seed"},
      {"--interleave", "maybe"},
      {"--interleave", "ON"},
      {"--interleave", ""},
      {"--interleave"},
  };
  // Flags behave as the other options: given once, without a value, and no excuse for a bad
  // argument beside them.
  const std::vector<std::vector<const char*>> flag_cases = {
      {"--json", "--json"}, {"--json=false"},      {"--json=true"},
      {"--help", "--help"}, {"--help", "--bogus"}, {"--bogus", "--help"},
      {"--version", "x"},   {"--version=1"},       {"--order", "5", "--order", "5"},
  };
  for (const auto& args : cases) expect_usage_error(args);
  for (const auto& args : flag_cases) expect_usage_error(args);
}

// Stands for a full disk or a closed pipe: every write fails.
class FailingBuffer : public std::streambuf {
  // The base class has no buffer of its own, so each character written arrives here, and returning
  // eof makes the stream set its badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(Runner, AReportThatCannotBeWrittenIsAFailure) {
  // These lists start with the program's name because run_cli is called directly: run() would add
  // the name, but it also brings its own string stream, which does not fail.
  const std::vector<std::vector<const char*>> cases = {
      {"velnor-bench", "--order", "3"},
      {"velnor-bench", "--order", "3", "--json"},
      {"velnor-bench", "--help"},
  };
  for (const auto& args : cases) {
    // Buffer and streams are made afresh for each case, as a stream's badbit stays set once a
    // write has failed. The buffer is declared before the stream that points to it and so outlives
    // it.
    FailingBuffer full;
    std::ostream out(&full);
    std::ostringstream err;
    EXPECT_EQ(run_cli(static_cast<int>(args.size()), args.data(), out, err), kExitRunFailed)
        << args.back();
    // A debug build warns first.
    EXPECT_TRUE(err.str().ends_with("velnor-bench: cannot write to standard output\n"))
        << args.back() << ": " << err.str();
  }
}

TEST(Runner, BadValuesAreNamedInTheMessage) {
  const Outcome fraction = run({"--order", "1.5"});
  EXPECT_NE(fraction.err.find("--order"), std::string::npos) << fraction.err;
  EXPECT_NE(fraction.err.find("1.5"), std::string::npos) << fraction.err;
  const Outcome unknown = run({"--bogus"});
  EXPECT_NE(unknown.err.find("--bogus"), std::string::npos) << unknown.err;
}

TEST(Runner, EchoesArgumentsPrintablyAndInTheirOrder) {
  const struct {
    std::vector<const char*> args;
    const char* shown;
  } cases[] = {
      {{"--order", "200\r"}, "not '200\\r'; see"},
      {{"--order", "1\x1b[31m"}, "not '1\\x1b[31m'; see"},
      {{"--kernels=avx2\n"}, "'avx2\\n' is not a kernel set"},
      {{"--solver", "x\ty\x7f"}, "'x\\ty\\x7f' is not a solver"},
      {{"--kernels", "\xc2\x9b"}, "'\\u009b' is not"},   // a C1 control in UTF-8
      {{"--kernels", "\xc3\xa9"}, "'\xc3\xa9' is not"},  // other UTF-8 is kept
      {{"--kernels",
        "\x9b"
        "2J"},
       "'\\x9b2J' is not"},                                         // a lone C1 byte, a CSI
      {{"--kernels", "a\xff\xc3"}, "'a\\xff\\xc3' is not"},         // no UTF-8, and a cut one
      {{"--kernels", "\xed\xa0\x80"}, "'\\xed\\xa0\\x80' is not"},  // a surrogate
      {{"\nc", "b"}, "unexpected argument '\\nc'; see"},
      {{"--or\tder", "5"}, "unknown option --or\\tder; see"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, kExitUsage) << c.shown;
    EXPECT_NE(outcome.err.find(c.shown), std::string::npos) << outcome.err;
    // The closing newline is cut off first, as it is the one control character that belongs in the
    // message.
    const std::string line = outcome.err.substr(0, outcome.err.size() - 1);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) {
      // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
      // without the cast. The check is by byte, so a new case with kept UTF-8 that contains 9b,
      // such as c3 9b, would fail here.
      return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f ||
             static_cast<unsigned char>(ch) == 0x9b || static_cast<unsigned char>(ch) == 0xff;
    })) << outcome.err;
  }
}

// The line's shape is judged before any value, and the first problem in it is named.
TEST(Runner, ProblemsOfTheLineAreNamedInTheRunnersWords) {
  // An option is named by its long form, so -h followed by --help is --help twice. An option that
  // follows --order is not taken as its value, and a shortened name such as --ord is unknown. In
  // the last case the bad value 0 comes first, yet the unknown option is reported.
  const struct {
    std::vector<const char*> args;
    const char* problem;
  } cases[] = {
      {{"--order", "5", "--order", "6"}, "--order given twice"},
      {{"--json", "--json"}, "--json given twice"},
      {{"-h", "--help"}, "--help given twice"},
      {{"--order"}, "--order needs a value"},
      {{"--order="}, "--order needs a value"},
      {{"--order", "--runs", "3"}, "--order needs a value"},
      {{"--kernels"}, "--kernels needs a value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=3", "--foo"}, "unknown option --bogus"},
      {{"--ord", "5"}, "unknown option --ord"},
      {{"-x"}, "unknown option -x"},
      {{"5"}, "unexpected argument '5'"},
      {{"--order", "5", "6"}, "unexpected argument '6'"},
      {{"--", "--order", "100"}, "unexpected argument '--'"},
      {{"--json=1"}, "--json takes no value"},
      {{"--order", "5", "--orders", "1,2"}, "--order and --orders cannot be given together"},
      {{"--orders", "1,2", "--order", "5"}, "--orders and --order cannot be given together"},
      {{"--order", "0", "--bogus"}, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, kExitUsage) << c.problem;
    // The whole of stderr is compared, so a usage error may not be accompanied by any other line.
    EXPECT_EQ(outcome.err,
              std::string("velnor-bench: ") + c.problem + "; see velnor-bench --help\n");
  }
}

TEST(Runner, HelpNamesValuesAndDefaultsInWordsWithinEightyColumns) {
  const Outcome help = run({"--help"});
  ASSERT_EQ(help.status, kExitSuccess);
  // The newline and two spaces before a name tie it to the start of its own line in the list, so a
  // mention inside another option's description does not count.
  for (const char* shown : {"\n  --order N ", "; 200 by default", "\n  --kernels NAME ",
                            "\n  --orders LIST ", "\n  -h, --help "}) {
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
  }
  // These would show that the argument library's own wording or its way of printing defaults had
  // come through in place of the runner's.
  for (const char* library_word : {"Excludes", "TEXT", "=200", "=1 ", "=classic"}) {
    EXPECT_EQ(help.out.find(library_word), std::string::npos) << library_word << "\n" << help.out;
  }
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

TEST(Runner, HelpAndVersionGoToStdout) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, kExitSuccess);
  for (const char* option : {"--order", "--runs", "--threads", "--json", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, kExitSuccess);
  // The version must open the output and have its line to itself; the kernels may follow anywhere
  // after it.
  EXPECT_EQ(version.out.rfind("velnor-bench 1.0.0.1\n", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("kernels: "), std::string::npos) << version.out;
}

TEST(Machine, MemoryFiguresAreRoundedAndNeverReadEqual) {
  // Decimals are added until the two texts differ. The first case needs 17180833040 bytes and has
  // 17179869184: one decimal gives 17.2 twice, two give 17.18 twice, three give 17.181 and 17.180.
  // 1.949999999 gives 1.9, as the value is rounded once and not digit by digit.
  const struct {
    std::uint64_t needed, available;
    const char* needed_text;
    const char* available_text;
  } cases[] = {
      {46340ull * 28 + 46340ull * 46341 * 8, 16ull << 30, "17.181", "17.180"},  // order 46340
      {2'000'000'000, 1'000'000'000, "2.0", "1.0"},
      {1'250'000'000, 1'000'000'000, "1.3", "1.0"},  // half up
      {1'949'999'999, 1'000'000'000, "1.9", "1.0"},
      {1'000'000'001, 1'000'000'000, "1.000000001", "1.000000000"},
      {1'049'000'000, 1'001'000'000, "1.05", "1.00"},  // both to the same decimals
  };
  for (const auto& c : cases) {
    const GigabyteFigures figures = gigabytes_apart(c.needed, c.available);
    EXPECT_EQ(figures.needed, c.needed_text) << c.needed;
    EXPECT_EQ(figures.available, c.available_text) << c.available;
  }
}

}  // namespace
}  // namespace velnor::cli

namespace velnor::cli {
namespace {

// A directory of this test's own, removed with everything in it at the end.
class OutputDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ =
        std::filesystem::temp_directory_path() / ("velnor-output-test-" + std::to_string(getpid()));
    // A process that was killed may have left a directory under the same id, and its files would
    // show up in names().
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
  }
  // GoogleTest calls this even when an ASSERT has ended the test's body early.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    // The order of the entries is unspecified. The tests expect one name or none, so it does not
    // matter to them; a test that expects several would have to sort.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

  // A file that cannot be opened reads as empty text, which then fails the caller's parsing or
  // matching.
  static std::string contents(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(OutputDirectory, TheReportTakesTheFilesPlaceWholeAndNothingElseIsLeft) {
  const std::string file = (dir_ / "report.json").string();
  // The temporary stream is closed at the end of this statement, so the older report is on disk
  // before the runner starts.
  std::ofstream(file) << "an older report\n";
  const Outcome json = run({"--order", "30", "--runs", "2", "--json", "--output", file.c_str()});
  ASSERT_EQ(json.status, kExitSuccess) << json.err;
  EXPECT_TRUE(json.out.empty()) << json.out;
  const auto report = nlohmann::json::parse(contents(file));
  EXPECT_EQ(report["runs"].size(), 2u);
  // A temporary file left beside the report would appear here as a second name.
  EXPECT_EQ(names(), std::vector<std::string>{"report.json"});
  const Outcome text = run({"--output", file.c_str()});
  ASSERT_EQ(text.status, kExitSuccess) << text.err;
  // Matching the whole contents shows that the longer JSON report was replaced and not just
  // overwritten at its start.
  EXPECT_TRUE(std::regex_match(contents(file), kFourLines)) << contents(file);
  EXPECT_EQ(names(), std::vector<std::string>{"report.json"});
}

TEST_F(OutputDirectory, AFileThatCannotBeWrittenGetsOneLineAndStatusOneBeforeAnyRun) {
  const struct {
    std::string file;
    const char* problem;
  } cases[] = {
      {(dir_ / "missing" / "report.json").string(), "No such file or directory"},
      {dir_.string(), "Is a directory"},
  };
  for (const auto& c : cases) {
    // An order that would take minutes: the call must end before it runs.
    const Outcome outcome = run({"--order", "10000", "--output", c.file.c_str()});
    EXPECT_EQ(outcome.status, kExitRunFailed) << c.file;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    // The path is repeated as it was given, followed by the system's own wording for the error.
    EXPECT_EQ(outcome.err, "velnor-bench: cannot write " + c.file + ": " + c.problem + "\n");
  }
  // Neither failure may leave a temporary file behind or create the missing directory.
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace velnor::cli
