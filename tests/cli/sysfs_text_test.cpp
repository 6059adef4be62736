// SPDX-License-Identifier: Apache-2.0
#include "machine/sysfs_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor::cli {
namespace {

// Checks the parsers that turn short kernel text into sizes, processor lists, integers and
// key/value pairs. Each parser returns an optional, and the tests hold it to one rule: text that
// cannot be taken whole gives nullopt, not a partial or wrapped value. The tests share no state.
// The larger ones loop over a table and stream the input, so a failure names its row.
TEST(SysfsText, ReadsCacheSizes) {
  const struct {
    const char* text;
    // K, M and G multiply by powers of 1024, and no suffix means bytes. The limit is exact:
    // 17179869183 is 2^34 - 1, which times 2^30 is 2^64 - 2^30 and still fits.
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"32K", 32u * 1024},
      {"32768K", 32u * 1024 * 1024},
      {"8M", 8u * 1024 * 1024},
      {"1024", 1024u},
      {"16G", 16ull << 30},
      {"17179869183G", 17179869183ull << 30},  // the largest that fits
      {"17179869184G", std::nullopt},          // 2^64 bytes would wrap to 0
      {"18446744073709551616", std::nullopt},  // 2^64
      {"K", std::nullopt},
      {"12Q", std::nullopt},
      {"-1K", std::nullopt},
      {"+1K", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cache_size(c.text), c.bytes) << c.text;
}

TEST(SysfsText, ReadsProcessorLists) {
  const struct {
    const char* text;
    // An empty text is a valid empty list, unlike an empty item between commas. 4294967297 is 2^32
    // + 1, which would pass as processor 1 if it were narrowed to 32 bits before the range check.
    std::optional<std::vector<std::int32_t>> cpus;
  } cases[] = {
      {"0", std::vector<std::int32_t>{0}},
      {"0-3,8", std::vector<std::int32_t>{0, 1, 2, 3, 8}},
      {"8,0-1,1", std::vector<std::int32_t>{0, 1, 8}},  // sorted, each once
      {"", std::vector<std::int32_t>{}},
      {"3-1", std::nullopt},
      {"a", std::nullopt},
      {"1,,2", std::nullopt},
      {"-1", std::nullopt},
      {"0-65536", std::nullopt},  // beyond any processor number
      {"0-2147483647,0-2147483647", std::nullopt},
      {"4294967297", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cpu_list(c.text), c.cpus) << c.text;
  EXPECT_EQ(count_cpu_list("0-14"), 15);
  // Both ranges name the same processors, so the count is 65536 and not 131072.
  EXPECT_EQ(count_cpu_list("0-65535,0-65535"), 65536);
  EXPECT_EQ(count_cpu_list("0-2147483647,0-2147483647"), std::nullopt);
}

TEST(SysfsText, ReadsSmallIntegers) {
  EXPECT_EQ(small_integer("0"), 0);
  EXPECT_EQ(small_integer("-1"), -1);
  EXPECT_EQ(small_integer("2147483647"), 2147483647);
  EXPECT_EQ(small_integer("2147483648"), std::nullopt);
  // Refused although a 32-bit integer could hold it.
  EXPECT_EQ(small_integer("-2147483648"), std::nullopt);
  EXPECT_EQ(small_integer("--1"), std::nullopt);
  EXPECT_EQ(small_integer("1 "), std::nullopt);
}

TEST(SysfsText, ReadsHexadecimalNumbers) {
  EXPECT_EQ(hex_number("0x1000065"), 0x1000065u);
  EXPECT_EQ(hex_number("0X0"), 0u);
  EXPECT_EQ(hex_number("0xffffffffffffffff"), 0xffffffffffffffffu);
  EXPECT_EQ(hex_number("0x10000000000000000"), std::nullopt);
  // Without the 0x prefix the digits could be decimal, so they are refused.
  EXPECT_EQ(hex_number("1000065"), std::nullopt);
  EXPECT_EQ(hex_number("0x"), std::nullopt);
  EXPECT_EQ(hex_number("0x-1"), std::nullopt);
  EXPECT_EQ(hex_number("0x12g"), std::nullopt);
  EXPECT_EQ(hex_number("0x12 "), std::nullopt);
}

TEST(SysfsText, SplitsKeyAndValueLines) {
  struct Case {
    std::string_view line;
    // The split is at the first colon, so a later one stays in the value. Blanks around both parts
    // and a trailing carriage return are dropped, and a key with nothing after its colon has an
    // empty value, not nullopt.
    std::optional<std::pair<std::string_view, std::string_view>> expected;
  };
  const Case cases[] = {
      {"model name\t: AMD EPYC 7B13\r", std::pair{"model name", "AMD EPYC 7B13"}},
      {"cpu MHz\t\t: 2450.000", std::pair{"cpu MHz", "2450.000"}},
      {"flags\t\t:", std::pair{"flags", ""}},
      {"Features\t: fp asimd: evtstrm", std::pair{"Features", "fp asimd: evtstrm"}},
      {"", std::nullopt},
      {"no colon here", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto field = key_and_value(c.line);
    // Must stop the test on a mismatch, since both optionals are dereferenced below.
    ASSERT_EQ(field.has_value(), c.expected.has_value()) << c.line;
    if (!field) continue;
    EXPECT_EQ(field->key, c.expected->first) << c.line;
    EXPECT_EQ(field->value, c.expected->second) << c.line;
  }
}

}  // namespace
}  // namespace velnor::cli
