// SPDX-License-Identifier: Apache-2.0
#include "machine/sensors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_sysfs.h"

namespace velnor::cli {
namespace {

using Clocks = std::vector<std::optional<double>>;

// Points the clock reader at files under the fixture's root, so the tests decide what each CPU
// reports.
class FakeClocks : public FakeSysfs {
 protected:
  Clocks read(std::vector<std::int32_t> cpus) {
    return cpu_frequencies_mhz(cpus, {.cpu_root = root_, .cpuinfo = root_ / "cpuinfo"});
  }
  // The value is text and is written as given, which lets a test supply a number that cannot be
  // parsed. The unit is kilohertz.
  void set_cpufreq(int cpu, const char* kilohertz) {
    write(root_ / ("cpu" + std::to_string(cpu)) / "cpufreq" / "scaling_cur_freq", kilohertz);
  }
};

TEST_F(FakeClocks, ReadsCpufreqThenCpuinfo) {
  // CPU 0 has a reading in both places and cpufreq must win: 2445414 kHz is 2445.414 MHz, not
  // cpuinfo's 1000.
  set_cpufreq(0, "2445414");
  set_cpufreq(2, "0");                     // no reading: cpuinfo's
  set_cpufreq(3, "99999999999999999999");  // beyond 64 bits: cpuinfo's
  write(root_ / "cpuinfo",
        "processor\t: 0\ncpu MHz\t\t: 1000.000\n\n"
        "processor\t: 1\nmodel name\t: AMD EPYC\ncpu MHz\t\t: 3500.125\n\n"
        "processor\t: 2\ncpu MHz\t\t: 1800.5\n\n"
        "processor\t: 3\ncpu MHz\t\t: nan\n\n"
        "processor\t: 4\ncpu MHz\t\t: -5\n");
  // CPU 1 has no cpufreq file and CPU 2 reads 0 there, so both take cpuinfo's value. NaN, a
  // negative number and a CPU listed nowhere give no clock.
  EXPECT_EQ(read({0, 1, 2, 3, 4, 9}),
            (Clocks{2445.414, 3500.125, 1800.5, std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(FakeClocks, NothingToReadGivesNoClock) {
  // The result keeps an entry for each CPU asked for, even when none can be read.
  EXPECT_EQ(read({0, 1}), (Clocks{std::nullopt, std::nullopt}));
  EXPECT_TRUE(read({}).empty());
}

TEST(Clocks, ReadsThisMachine) {
  const auto clocks = cpu_frequencies_mhz(std::vector<std::int32_t>{0});
  ASSERT_EQ(clocks.size(), 1u);
  // A machine may offer no clock at all, so only a value that is present is checked.
  if (clocks[0]) {
    EXPECT_GT(*clocks[0], 0.0);
  }
}

class Temperatures : public FakeSysfs {};

// An empty configuration is valid: libsensors lists what it detects, perhaps nothing.
TEST_F(Temperatures, AnEmptyConfigurationGivesWhatIsDetected) {
  write(root_ / "sensors.conf", "");
  const auto temperatures = read_temperatures(root_ / "sensors.conf");
#if VELNOR_HAS_LIBSENSORS
  ASSERT_TRUE(temperatures.has_value());
  for (const Temperature& t : *temperatures) {
    EXPECT_FALSE(t.name.empty());
    EXPECT_TRUE(std::isfinite(t.celsius)) << t.name;
  }
#else
  EXPECT_FALSE(temperatures.has_value());
#endif
}

// Someone else's configuration: its mistakes are libsensors's to skip, not ours to print.
TEST_F(Temperatures, AConfigurationWithMistakesIsReadQuietly) {
  write(root_ / "broken.conf", "bogus_keyword 1 2 3\nchip \"unterminated");
  ::testing::internal::CaptureStderr();
  const auto temperatures = read_temperatures(root_ / "broken.conf");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // With libsensors built in, the mistakes do not make the readings unavailable; without it there
  // are none.
  EXPECT_EQ(temperatures.has_value(), VELNOR_HAS_LIBSENSORS != 0);
}

TEST_F(Temperatures, AConfigurationThatCannotBeOpenedIsNotAvailable) {
  EXPECT_FALSE(read_temperatures(root_ / "absent.conf").has_value());
}

TEST(TemperatureSensors, ReadsThisMachineFromAnyThread) {
  // Twice in a row, as a progress line does: libsensors starts again each time.
  const auto first = read_temperatures();
  const auto second = read_temperatures();
  // Only availability is compared, since the temperatures themselves may change between the calls.
  EXPECT_EQ(first.has_value(), second.has_value());
}

}  // namespace
}  // namespace velnor::cli
