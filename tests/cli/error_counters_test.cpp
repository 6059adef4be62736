// SPDX-License-Identifier: Apache-2.0
#include "machine/error_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_sysfs.h"

namespace velnor::cli {
namespace {

using Counts = std::vector<std::pair<std::string, std::uint64_t>>;

// Turns counters into plain pairs so that one EXPECT_EQ checks the names, the counts and their
// order together, and a failure prints both lists in full.
Counts as_pairs(const std::vector<ErrorCounter>& counters) {
  Counts pairs;
  for (const ErrorCounter& c : counters) pairs.emplace_back(c.name, c.count);
  return pairs;
}

// Every path given to the reader lies under root_, so the results do not depend on the counters of
// the machine that runs the tests. A test writes its files first and then calls read().
class FakeErrorCounters : public FakeSysfs {
 protected:
  // Keeps nothing between calls: a call before a write and one after it give the two readings that
  // error_counter_changes compares.
  ErrorCounters read() {
    return read_error_counters({.edac = root_ / "edac" / "mc", .interrupts = root_ / "interrupts"});
  }
  // mc0 has its four own counts, a labelled dimm0, a dimm2 without a label, and one csrow. mc_name
  // and dimm_label are text and must not come out as counters.
  void add_controller() {
    const auto mc = root_ / "edac" / "mc" / "mc0";
    write(mc / "ce_count", "3");
    write(mc / "ue_count", "0");
    write(mc / "ce_noinfo_count", "0");
    write(mc / "ue_noinfo_count", "0");
    write(mc / "mc_name", "F19h");
    write(mc / "dimm0" / "dimm_ce_count", "3");
    write(mc / "dimm0" / "dimm_ue_count", "0");
    write(mc / "dimm0" / "dimm_label", "DIMM_A1");
    // The value is 2^64, one more than a std::uint64_t holds. Only this counter is dropped;
    // dimm_ue_count beside it is still reported.
    write(mc / "dimm2" / "dimm_ce_count", "18446744073709551616");  // beyond 64 bits: unread
    write(mc / "dimm2" / "dimm_ue_count", "0");
    write(mc / "csrow0" / "ce_count", "3");
    write(mc / "csrow0" / "ue_count", "0");
  }
};

TEST_F(FakeErrorCounters, NothingToReadIsNotAvailable) {
  const ErrorCounters counters = read();
  EXPECT_FALSE(counters.memory.has_value());
  EXPECT_FALSE(counters.machine_checks.has_value());
  // Two readings without any counters must compare as no change, so the comparison has to accept
  // empty optionals on both sides.
  EXPECT_TRUE(error_counter_changes(counters, read()).empty());
}

TEST_F(FakeErrorCounters, ReadsEachControllerRowAndModule) {
  add_controller();
  const ErrorCounters counters = read();
  ASSERT_TRUE(counters.memory.has_value());
  // The order is part of the check: the controller's own counts, then csrow0, then the modules,
  // although the files were written with the modules before the row.
  EXPECT_EQ(as_pairs(*counters.memory), (Counts{{"mc0 ce_count", 3},
                                                {"mc0 ue_count", 0},
                                                {"mc0 ce_noinfo_count", 0},
                                                {"mc0 ue_noinfo_count", 0},
                                                {"mc0 csrow0 ce_count", 3},
                                                {"mc0 csrow0 ue_count", 0},
                                                {"mc0 dimm0 (DIMM_A1) dimm_ce_count", 3},
                                                {"mc0 dimm0 (DIMM_A1) dimm_ue_count", 0},
                                                {"mc0 dimm2 dimm_ue_count", 0}}));
}

// An x86 /proc/interrupts with its machine-check lines, on a machine of three processors.
TEST_F(FakeErrorCounters, ReadsMachineChecksPerProcessor) {
  // The timer row and the MCP row must be left out, and the last row must be read although no
  // newline ends it.
  write(root_ / "interrupts",
        "           CPU0       CPU1       CPU2\n"
        "  0:         44          0          0   IO-APIC   2-edge      timer\n"
        "MCE:          0          2          0   Machine check exceptions\n"
        "MCP:        101        101        101   Machine check polls\n"
        "THR:          0          0          7   Threshold APIC interrupts");
  const ErrorCounters counters = read();
  EXPECT_FALSE(counters.memory.has_value());
  ASSERT_TRUE(counters.machine_checks.has_value());
  // Counts go row by row and, within a row, by processor; zeros are kept, so a later rise has a
  // value to start from.
  EXPECT_EQ(as_pairs(*counters.machine_checks), (Counts{{"cpu0 MCE", 0},
                                                        {"cpu1 MCE", 2},
                                                        {"cpu2 MCE", 0},
                                                        {"cpu0 THR", 0},
                                                        {"cpu1 THR", 0},
                                                        {"cpu2 THR", 7}}));
}

TEST_F(FakeErrorCounters, ReportsTheCountersThatChanged) {
  add_controller();
  write(root_ / "interrupts", "CPU0 CPU1\nMCE: 0 0 Machine check exceptions");
  const ErrorCounters before = read();
  EXPECT_TRUE(error_counter_changes(before, before).empty());

  write(root_ / "edac" / "mc" / "mc0" / "ue_count", "1");
  write(root_ / "edac" / "mc" / "mc1" / "ce_count", "5");  // a controller that appeared
  write(root_ / "interrupts", "CPU0 CPU1\nMCE: 0 4 Machine check exceptions");
  const auto changes = error_counter_changes(before, read());
  // The unchanged counts, such as mc0 ce_count at 3 and cpu0 MCE at 0, are left out. The size is
  // asserted because the lines below index the list.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].name, "mc0 ue_count");
  EXPECT_EQ(changes[0].before, 0u);
  EXPECT_EQ(changes[0].after, 1u);
  EXPECT_EQ(changes[1].name, "mc1 ce_count");
  EXPECT_EQ(changes[1].after, 5u);
  EXPECT_EQ(changes[2].name, "cpu1 MCE");
  EXPECT_EQ(changes[2].after, 4u);
}

// Whatever this machine exposes is read without failing; a virtual machine often has neither.
TEST(ErrorCounters, ReadsThisMachine) {
  const ErrorCounters counters = read_error_counters();
  if (counters.memory) {
    for (const ErrorCounter& c : *counters.memory) EXPECT_FALSE(c.name.empty());
  }
  // One reading is compared with itself, because the live counters could move between two.
  EXPECT_TRUE(error_counter_changes(counters, counters).empty());
}

}  // namespace
}  // namespace velnor::cli
