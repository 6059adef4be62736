// SPDX-License-Identifier: Apache-2.0
// The metrics file's text: each metric named once however many hosts it holds, label values
// escaped, a place the system does not give left out, and the dates of the reports read back.

#include "velnor/runner/check_metrics.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velnor::cli {
namespace {

// Fills in every part of a report but the mode and the CPU's NUMA node. The flag drives the
// numbers too: false gives 3 mismatches, for the host and its one CPU alike, and true gives 0, so
// the counters cannot contradict the verdict.
CheckMetrics host(std::string name, bool passed) {
  CheckMetrics run;
  run.host = std::move(name);
  run.passed = passed;
  run.start_time = 1799053576.0;
  run.duration_seconds = 1.5;
  run.solves = 12;
  run.mismatches = passed ? 0 : 3;
  run.kernel_sets = {"reference", "avx512"};
  run.solvers = {"classic"};
  run.version = "1.0.0.1";
  run.kernel_set = "avx512";
  CpuMetrics cpu;
  cpu.cpu = 7;
  cpu.core = 3;
  cpu.package = 0;  // no NUMA node
  cpu.passed = passed;
  cpu.solves = 6;
  cpu.mismatches = run.mismatches;
  cpu.relative_rate = 0.5;
  cpu.relative_work_rate = 0.25;
  cpu.slow = true;
  cpu.microcode = 0x1000065;
  run.cpus = {cpu};
  return run;
}

// Splits at each newline and drops it; the newline that ends the text adds no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CheckMetrics, EachMetricOnceWithEveryHostsSeriesAndOnlyPassedForOneWithoutAReport) {
  // Only the name and the missing report are set, so its passed series must come out as 0 from the
  // default.
  CheckMetrics silent;
  silent.host = "node03";
  silent.reported = false;
  const std::vector<CheckMetrics> runs = {host("node01", true), host("we\"ird\\\nname", false),
                                          silent};
  std::ostringstream out;
  write_check_metrics(out, runs);
  std::map<std::string, int> helps;
  std::map<std::string, int> types;
  for (const std::string& line : lines_of(out.str())) {
    // Both prefixes are seven characters long, so the name runs from index 7 to the next space: "#
    // TYPE velnor_cpu_slow gauge" counts velnor_cpu_slow.
    if (line.starts_with("# HELP ")) ++helps[line.substr(7, line.find(' ', 7) - 7)];
    if (line.starts_with("# TYPE ")) ++types[line.substr(7, line.find(' ', 7) - 7)];
  }
  // Sixteen metrics for three hosts; a metric added to the writer changes this number.
  EXPECT_EQ(helps.size(), 16u) << out.str();
  for (const auto& [name, count] : helps) {
    EXPECT_EQ(count, 1) << name;
    // A name without a TYPE line reads as 0 here, since the map's lookup inserts it, and so fails.
    EXPECT_EQ(types[name], 1) << name;
  }
  const std::string text = out.str();
  // Each sample ends with its newline, so that a value of 0 is not found in 0.5. The start time
  // must be written in full, without a fraction or an exponent, and the CPU without a NUMA node
  // has no label for it.
  for (const char* sample : {
           "velnor_check_passed{host=\"node01\",mode=\"check\"} 1\n",
           "velnor_check_passed{host=\"we\\\"ird\\\\\\nname\",mode=\"check\"} 0\n",
           "velnor_check_passed{host=\"node03\",mode=\"check\"} 0\n",
           "velnor_check_start_time_seconds{host=\"node01\",mode=\"check\"} 1799053576\n",
           "velnor_cpu_mismatches_total{host=\"node01\",mode=\"check\",cpu=\"7\",core=\"3\","
           "package=\"0\"} 0\n",
           "velnor_cpu_rate_ratio{host=\"node01\",mode=\"check\",cpu=\"7\",core=\"3\","
           "package=\"0\"} 0.5\n",
           "velnor_cpu_work_rate_ratio{host=\"node01\",mode=\"check\",cpu=\"7\",core=\"3\","
           "package=\"0\"} 0.25\n",
           "velnor_cpu_info{host=\"node01\",mode=\"check\",cpu=\"7\",core=\"3\",package=\"0\","
           "microcode=\"0x1000065\"} 1\n",
           "velnor_check_kernel_set_info{host=\"node01\",mode=\"check\",kernel_set=\"avx512\"} 1\n",
           "# TYPE velnor_check_mismatches_total counter\n",
           "# TYPE velnor_cpu_slow gauge\n",
       }) {
    EXPECT_NE(text.find(sample), std::string::npos) << sample << text;
  }
  // The host without a report is in passed alone.
  std::size_t silent_series = 0;
  for (const std::string& line : lines_of(text)) {
    if (line.find("node03") != std::string::npos) ++silent_series;
  }
  EXPECT_EQ(silent_series, 1u) << text;
}

TEST(CheckMetrics, ReadsTheDatesTheReportsWrite) {
  // The first four name one instant: 08:19:03 less its hour ahead and 01:49:03 plus its 5:30
  // behind are both 07:19:03 UTC. The epoch gives 0.0, which must stay distinct from no date. A
  // space for the T, a missing zone, an offset without its colon and a month of one digit are
  // refused.
  const struct {
    const char* date;
    std::optional<double> seconds;
  } cases[] = {
      {"2027-01-04T07:19:03Z", 1799047143.0},
      {"2027-01-04T07:19:03+00:00", 1799047143.0},
      {"2027-01-04T08:19:03+01:00", 1799047143.0},
      {"2027-01-04T01:49:03-05:30", 1799047143.0},
      {"1970-01-01T00:00:00Z", 0.0},
      {"2027-01-04 07:19:03Z", std::nullopt},
      {"2027-01-04T07:19:03", std::nullopt},
      {"2027-01-04T07:19:03+0100", std::nullopt},
      {"2027-1-04T07:19:03Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_seconds(c.date), c.seconds) << c.date;
}

}  // namespace
}  // namespace velnor::cli
