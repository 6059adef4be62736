// SPDX-License-Identifier: Apache-2.0
#include "ending_signals.h"

#include <gtest/gtest.h>

#include <QTest>
#include <csignal>

namespace velnor::platform::detail {
namespace {

void (*disposition_of(int signal_number))(int) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action.sa_handler;
}

TEST(EndingSignals, ASignalReachesTheEventLoopAndOneIgnoredAtStartStaysIgnored) {
  // As under nohup: the program must not take a hang-up its starter chose to ignore.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction hang_up_before {};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &hang_up_before), 0);
  const auto terminate_before = disposition_of(SIGTERM);
  const auto interrupt_before = disposition_of(SIGINT);
  {
    EndingSignals ending;
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(raise(SIGTERM), 0);  // before anything watches: kept for the loop
    bool ended = false;
    ending.watch([&] { ended = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000)) << "the loop never heard of it";
    EXPECT_EQ(ending.received(), SIGTERM);
  }
  EXPECT_EQ(disposition_of(SIGHUP), SIG_IGN);
  EXPECT_EQ(disposition_of(SIGTERM), terminate_before);
  EXPECT_EQ(disposition_of(SIGINT), interrupt_before);
  sigaction(SIGHUP, &hang_up_before, nullptr);
}

}  // namespace
}  // namespace velnor::platform::detail
