// SPDX-License-Identifier: Apache-2.0
// The check's worker processes, driven directly: how a worker that goes wrong is reported.

#include "check/check_workers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "machine/cpu_places.h"

namespace velnor::cli {
namespace {

// Waits for every worker to be idle or ended, calling back for each message.
void wait_idle(WorkerPool& pool, double hang_after, std::vector<WorkerMessage>* seen = nullptr) {
  // Caps the whole wait at 60 seconds. Reaching the cap returns quietly, just as idleness does, so
  // callers must check the pool's state afterwards to notice a worker that is still busy.
  const double give_up = steady_seconds() + 60.0;
  for (;;) {
    bool busy = false;
    for (std::size_t i = 0; i < pool.size(); ++i) busy = busy || pool[i].busy;
    if (!busy || steady_seconds() > give_up) return;
    // Short 20 ms waits let the loop look again at the busy flags and the cap even when no message
    // arrives.
    pool.wait(std::chrono::milliseconds(20), hang_after,
              [seen](std::size_t, const WorkerMessage& message) {
                if (seen != nullptr) seen->push_back(message);
              });
  }
}

const WorkerJob kRun{.kind = WorkerJob::Kind::run_points};

TEST(CheckWorkers, OneSilentPastTheBoundIsKilledAndReportedAsHung) {
  WorkerPool pool;
  const std::vector<std::int32_t> cpus = allowed_cpus();
  const auto worker = pool.start(std::span(cpus).first(1), [](const WorkerJob&, WorkerChannel&) {
    // pause() returns once a signal handler has run, so the loop keeps the worker silent and its
    // job unfinished.
    for (;;) pause();
  });
  ASSERT_TRUE(worker);
  const pid_t pid = pool[*worker].pid;
  pool.send(*worker, kRun);
  // The 0.2 s bound is far below the 60 s cap in wait_idle, so the hang report is what should end
  // this wait.
  wait_idle(pool, 0.2);
  ASSERT_TRUE(pool[*worker].failure);
  EXPECT_EQ(pool[*worker].failure->kind, WorkerFailure::Kind::hung);
  EXPECT_EQ(failure_text(*pool[*worker].failure), "hung and was killed");
  EXPECT_TRUE(pool[*worker].ended());
  errno = 0;
  // With WNOHANG, waitpid gives 0 for a child still running and its pid for an unreaped one. Only
  // -1 with ECHILD shows that the pool has already collected it; errno is cleared first so that an
  // old value cannot pass.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped already";
  EXPECT_EQ(errno, ECHILD);
}

TEST(CheckWorkers, TellsEachWayOfEnding) {
  WorkerPool pool;
  const std::vector<std::int32_t> cpus = allowed_cpus();
  const auto one = std::span(cpus).first(1);
  const auto sends = pool.start(one, [](const WorkerJob&, WorkerChannel& channel) {
    WorkerMessage message;
    // The kind is left at its default, which the checks below expect to be solve.
    message.point = 7;
    channel.send(message);
  });
  const auto throws = pool.start(one, [](const WorkerJob&, WorkerChannel&) {
    throw std::runtime_error("the worker's own words");
  });
  // _exit ends the process at once, without unwinding or exit handlers, so the job never returns
  // and status 3 is what the parent sees.
  const auto aborts = pool.start(one, [](const WorkerJob&, WorkerChannel&) { _exit(3); });
  const auto traps = pool.start(one, [](const WorkerJob&, WorkerChannel&) { raise(SIGILL); });
  ASSERT_TRUE(sends && throws && aborts && traps);
  for (std::size_t i = 0; i < pool.size(); ++i) pool.send(i, kRun);
  std::vector<WorkerMessage> seen;
  // A generous hang bound keeps a slow start from being reported as hung in place of the ending
  // under test.
  wait_idle(pool, 60.0, &seen);

  EXPECT_FALSE(pool[*sends].failure);
  EXPECT_FALSE(pool[*sends].ended()) << "it serves the next job";
  // The workers run at once, so their messages come in any order.
  const auto solves = std::count_if(seen.begin(), seen.end(), [](const WorkerMessage& message) {
    return message.kind == WorkerMessage::Kind::solve;
  });
  EXPECT_EQ(solves, 1);
  const auto solve = std::find_if(seen.begin(), seen.end(), [](const WorkerMessage& message) {
    return message.kind == WorkerMessage::Kind::solve;
  });
  // Stops the test here if nothing matched, since the next line dereferences the iterator.
  ASSERT_NE(solve, seen.end());
  EXPECT_EQ(solve->point, 7);
  ASSERT_TRUE(pool[*throws].failure);
  EXPECT_EQ(failure_text(*pool[*throws].failure), "failed: the worker's own words");
  ASSERT_TRUE(pool[*aborts].failure);
  EXPECT_EQ(failure_text(*pool[*aborts].failure), "ended with status 3");
  ASSERT_TRUE(pool[*traps].failure);
  EXPECT_EQ(failure_text(*pool[*traps].failure), "died by SIGILL");

  // This worker survived its job, so it is the one that shows end_all both ending and reaping a
  // live process.
  const pid_t pid = pool[*sends].pid;
  pool.end_all();
  EXPECT_TRUE(pool[*sends].ended());
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace velnor::cli
