// SPDX-License-Identifier: Apache-2.0
#include "runs/known_answer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "velnor/kernel_set.h"

namespace velnor::cli {

// Names the order in test output instead of printing the entry's bytes.
inline void PrintTo(const KnownAnswer& answer, std::ostream* out) {
  *out << "order " << answer.order;
}

namespace {

// A double as the table writes it.
std::string source_double(double v) {
  // "%a" would print nan or inf, which are no C++ literals, so these become named constants. The
  // sign and payload of a NaN are lost, which does no harm because the digest comparison ignores
  // them.
  if (std::isnan(v)) return "kNan";
  if (std::isinf(v)) return v > 0 ? "kInf" : "-kInf";
  char text[40];
  // A hexadecimal literal is exact, so a pasted entry has the same bits: 0.1 is written as
  // 0x1.999999999999ap-4. The longest result, such as -0x1.fffffffffffffp-1022, has 24 characters
  // and fits.
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// The table entry of a digest, so that a changed table can be pasted from a failure message.
std::string source_entry(std::int32_t order, const RunDigest& d) {
  // Three hashes of 18 characters and two separators of 2 make 58, plus the terminating null.
  char hashes[80];
  std::snprintf(hashes, sizeof hashes, "0x%016" PRIx64 ", 0x%016" PRIx64 ", 0x%016" PRIx64,
                d.factors, d.pivots, d.solution);
  const RunDetails& r = d.details;
  std::ostringstream entry;
  // The values are written in the order in which the entry's braces are initialised, so a field
  // added to or moved in the digest has to be followed here.
  entry << "{" << order << ",\n {" << hashes << ",\n  {" << source_double(r.operation_count) << ", "
        << source_double(r.largest_element) << ", " << source_double(r.residual_max) << ", "
        << source_double(r.solution_max) << ", " << source_double(r.normalised_residual) << ", "
        << r.zero_pivot << ", " << r.first_zero_pivot << "},\n  " << source_double(d.precision)
        << "}},";
  return entry.str();
}

#if defined(__SANITIZE_ADDRESS__)
// Serves both as a flag and as the words of the skip message; a null pointer means that every
// order is recomputed.
constexpr const char* kSlowBuild = "under AddressSanitizer";
#elif VELNOR_TESTS_EMULATED
constexpr const char* kSlowBuild = "under emulation";
#else
constexpr const char* kSlowBuild = nullptr;
#endif
// The largest order a slow build recomputes. On the project's Zen 3 virtual machine the plain
// loops took, at orders 1800, 2500 and 3500, 1.2, 4.2 and 12 s in a release build, 22, 50 and
// 114 s under AddressSanitizer and 31, 83 and over 200 s under qemu-user: the last two would
// hold a core for minutes at the end of the test run.
constexpr std::int32_t kSlowBuildLargestOrder = 2048;

class KnownAnswerTable : public ::testing::TestWithParam<KnownAnswer> {};

// Recomputes one table order with the "reference" set and compares the digests, so a failure means
// that the arithmetic, the digest or the table has changed.
TEST_P(KnownAnswerTable, PlainLoopsGiveTheCommittedDigest) {
  const KnownAnswer& answer = GetParam();
  // The limit itself is still computed: a slow build runs order 1800 and skips 2500.
  if (kSlowBuild != nullptr && answer.order > kSlowBuildLargestOrder) {
    GTEST_SKIP() << "orders above " << kSlowBuildLargestOrder << " take too long " << kSlowBuild
                 << "; the release build recomputes them";
  }
  const ComputedRun run =
      compute_run({.point = {.order = answer.order, .kernels = find_kernel_set("reference")}});
  const std::optional<DigestDifference> difference =
      first_digest_difference(answer.digest, run.digest);
  // The message is evaluated only when the check fails, that is, when difference holds a value, so
  // reading its part there is valid.
  EXPECT_FALSE(difference) << "order " << answer.order << " differs first in its "
                           << difference->part << "; the plain loops give\n"
                           << source_entry(answer.order, run.digest);
}

INSTANTIATE_TEST_SUITE_P(Orders, KnownAnswerTable, ::testing::ValuesIn(known_answers()),
                         [](const ::testing::TestParamInfo<KnownAnswer>& param) {
                           // Test names must be unique within the suite; the order is enough
                           // because no order occurs twice in the table.
                           return "Order" + std::to_string(param.param.order);
                         });

TEST(KnownAnswerTable, HoldsEveryOrderOnceByIncreasingOrder) {
  const auto answers = known_answers();
  for (std::size_t i = 1; i < answers.size(); ++i) {
    // Strictly less, so a repeated order fails as well as a misplaced one.
    EXPECT_LT(answers[i - 1].order, answers[i].order);
  }
  // Also keeps an empty table from passing, since the loop above would then check nothing.
  EXPECT_TRUE(known_digest(200).has_value());
  EXPECT_FALSE(known_digest(201).has_value());
}

// A small system held as a run shows it, with its own storage.
struct SmallSystem {
  std::int32_t n = 3;
  std::vector<std::vector<double>> columns{{4.0, 0.5, -0.25}, {1.0, 3.0, 0.0}, {2.0, -1.0, 5.0}};
  std::vector<std::int32_t> pivots{0, 2, 2};
  // The negative zero is there for the test that turns it into +0, a change that == would not see.
  std::vector<double> solution{1.0, -0.0, 0.125};
  std::vector<const double*> pointers;

  ComputedSystem view() {
    // The pointers are rebuilt for each view, because a copied system has its own columns and
    // would otherwise point into those of another. The view borrows this storage and must not
    // outlive the object.
    pointers.clear();
    for (const auto& column : columns) pointers.push_back(column.data());
    return {.n = n,
            .factors = pointers.data(),
            .pivots = pivots.data(),
            .zero_pivot = 0,
            .solution = solution.data()};
  }
  RunDigest digest() {
    RunDigest d;
    digest_system(view(), d);
    return d;
  }
};

TEST(RunDigest, ChangesWithOneBitOfAnyPart) {
  const RunDigest original = SmallSystem{}.digest();
  // Besides single bits, one case swaps two columns: the values are the same but their places are
  // not, so the hash has to depend on position.
  const struct {
    const char* part;
    void (*change)(SmallSystem&);
  } cases[] = {
      {"factors",
       [](SmallSystem& s) {
         // Flipping the lowest bit of 0.0 gives the smallest subnormal, 2^-1074, which a
         // comparison with a tolerance would miss.
         s.columns[1][2] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(0.0) ^ 1);
       }},
      {"factors", [](SmallSystem& s) { s.columns[2][0] = std::nextafter(2.0, 3.0); }},
      {"factors", [](SmallSystem& s) { std::swap(s.columns[0], s.columns[1]); }},
      {"pivots", [](SmallSystem& s) { s.pivots[1] = 1; }},
      {"solution", [](SmallSystem& s) { s.solution[1] = 0.0; }},  // -0 became +0
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh system, so the changes do not add up.
    SmallSystem changed;
    c.change(changed);
    const std::optional<DigestDifference> difference =
        first_digest_difference(original, changed.digest());
    ASSERT_TRUE(difference) << c.part;
    EXPECT_STREQ(difference->part, c.part);
  }
}

TEST(RunDigest, IgnoresWhichNanCameOut) {
  constexpr double kQuiet = std::numeric_limits<double>::quiet_NaN();
  SmallSystem one;
  one.columns[1][1] = kQuiet;
  one.solution[2] = -kQuiet;
  SmallSystem other;
  // All exponent bits set and a fraction other than zero make a NaN. This one has the sign set and
  // the quiet bit clear; the one below is positive and quiet with a payload.
  other.columns[1][1] = std::bit_cast<double>(std::uint64_t{0xfff0000000000123});
  other.solution[2] = std::bit_cast<double>(std::uint64_t{0x7ff8000000000001});
  RunDigest a = one.digest();
  RunDigest b = other.digest();
  // The details are compared as values and not through a hash, so they need the same treatment of
  // NaN, which is never equal to itself.
  a.details.normalised_residual = kQuiet;
  b.details.normalised_residual = -kQuiet;
  EXPECT_FALSE(first_digest_difference(a, b));

  SmallSystem infinite;  // an infinity is no NaN
  infinite.columns[1][1] = std::numeric_limits<double>::infinity();
  // Still a NaN, as in the first system, so the infinity in the factors is the only difference.
  infinite.solution[2] = -kQuiet;
  EXPECT_STREQ(first_digest_difference(a, infinite.digest())->part, "factors");
}

TEST(RunDigest, NamesTheFirstDifferingFigureInput) {
  RunDigest expected = SmallSystem{}.digest();
  expected.details.normalised_residual = 3.45;
  expected.precision = 0x1p-52;
  RunDigest computed = expected;
  // Two figures differ at once, and the details come before the precision, so the residual is
  // named. Once the details are restored, only the precision is left to name.
  computed.details.residual_max = 1.0;
  computed.precision = 0x1p-51;
  EXPECT_STREQ(first_digest_difference(expected, computed)->part, "residual max");
  computed.details = expected.details;
  EXPECT_STREQ(first_digest_difference(expected, computed)->part, "precision");
}

// Each run detail is named as the engine names it and given with the bits of both values, the
// integers sign-extended.
TEST(RunDigest, GivesTheBitsOfTheDifferingDetail) {
  const RunDigest expected = SmallSystem{}.digest();
  // The integer cases show the sign extension: 4 stays 4, while -2 becomes 0xfffffffffffffffe,
  // written here as the complement of 1.
  const struct {
    void (*change)(RunDetails&);
    std::uint64_t computed_bits;
  } cases[] = {
      {[](RunDetails& d) { d.operation_count = 1.5; }, std::bit_cast<std::uint64_t>(1.5)},
      {[](RunDetails& d) { d.largest_element = -2.0; }, std::bit_cast<std::uint64_t>(-2.0)},
      {[](RunDetails& d) { d.residual_max = 0.25; }, std::bit_cast<std::uint64_t>(0.25)},
      {[](RunDetails& d) { d.solution_max = 3.0; }, std::bit_cast<std::uint64_t>(3.0)},
      {[](RunDetails& d) { d.normalised_residual = 7.0; }, std::bit_cast<std::uint64_t>(7.0)},
      {[](RunDetails& d) { d.zero_pivot = 4; }, 4},
      {[](RunDetails& d) { d.first_zero_pivot = -2; }, ~std::uint64_t{1}},
  };
  for (const auto& c : cases) {
    // Starts again from the expected digest, so that exactly one detail differs in each case.
    RunDigest computed = expected;
    c.change(computed.details);
    const std::optional<DigestDifference> difference = first_digest_difference(expected, computed);
    ASSERT_TRUE(difference);
    EXPECT_STREQ(difference->part,
                 first_run_details_difference(expected.details, computed.details));
    EXPECT_EQ(difference->computed_bits, c.computed_bits) << difference->part;
    // Guards the cases themselves: a new value equal to the old one would test nothing.
    EXPECT_NE(difference->expected_bits, difference->computed_bits) << difference->part;
  }
}

TEST(ComputeRun, EverySetAndSolverGivesTheReferenceSystem) {
  // keep_system makes the run hand back its factors and solution, which the runs below are
  // compared with.
  const ComputedRun reference = compute_run(
      {.point = {.order = 130, .kernels = find_kernel_set("reference")}, .keep_system = true});
  ASSERT_TRUE(reference.system.has_value());
  for (const KernelSet* set : kernel_sets()) {
    // Sets that this processor cannot run are passed over, so how much is covered depends on the
    // machine.
    if (!set->is_supported()) continue;
    for (const Solver solver : {Solver::classic, Solver::blocked}) {
      // The expected system is passed by pointer, so reference has to stay alive until the run
      // returns.
      const ComputedRun run =
          compute_run({.point = {.order = 130, .solver = solver, .kernels = set},
                       .expected = &*reference.system});
      // The system is compared element by element and then by digest, so a disagreement between
      // the two methods would show as well.
      EXPECT_FALSE(run.difference.has_value()) << set->name;
      EXPECT_FALSE(first_digest_difference(reference.digest, run.digest)) << set->name;
    }
  }
}

TEST(ComputeRun, ReportsWhereARunDepartsFromTheExpectedSystem) {
  ComputedRun expected = compute_run({.point = {.order = 40}, .keep_system = true});
  ASSERT_TRUE(expected.system.has_value());
  ExpectedSystem& system = *expected.system;
  // The factors are stored column by column, so the index is column times order plus row, here
  // 313.
  const std::size_t element = 7 * 40 + 33;  // row 33 of column 7
  // Changes the expected side rather than the computed one; the difference is the same exclusive
  // or, 0x10, either way.
  system.factors[element] =
      std::bit_cast<double>(std::bit_cast<std::uint64_t>(system.factors[element]) ^ 0x10);
  // A second difference, in the solution: it is counted in differing_elements, but the place
  // reported is that of the factor, which comes first.
  system.solution[5] = -system.solution[5];

  const ComputedRun run = compute_run({.point = {.order = 40}, .expected = &system});
  ASSERT_TRUE(run.difference.has_value());
  EXPECT_EQ(run.difference->part, SystemDifference::Part::factor);
  EXPECT_EQ(run.difference->row, 33);
  EXPECT_EQ(run.difference->column, 7);
  EXPECT_EQ(run.difference->differing_bits, 0x10u);
  EXPECT_EQ(run.difference->differing_elements, 2);
  // This run did not ask for keep_system, so it returns no system even though it was compared with
  // one.
  EXPECT_FALSE(run.system.has_value());
}

}  // namespace
}  // namespace velnor::cli
