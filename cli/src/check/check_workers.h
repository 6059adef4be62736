// SPDX-License-Identifier: Apache-2.0
#pragma once

// The check's workers: child processes pinned to their CPUs, so that a core that crashes (a
// SIGSEGV, SIGILL, SIGFPE or SIGBUS from garbage it computed) ends its own worker and is
// reported, not the run. Workers are forked once, before the parent starts any thread (a fork
// of a threaded process can leave the child's allocator locked), and then told what to run
// through a pipe each; they die with the parent.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/oom_kills.h"
#include "machine/steady_clock.h"
#include "report/worker_report.h"

namespace velnor::cli {

// Which of the check's lists of points a job runs: the one of each CPU's worker, or the one of
// the worker on every CPU together.
enum class PointList : std::int32_t { each_cpu, together };

// What the parent tells a worker. Plain data: parent and worker are the same program.
struct WorkerJob {
  enum class Kind : std::int32_t { run_points, run_until, stop, quit };
  Kind kind = Kind::quit;
  PointList list = PointList::each_cpu;
  std::int32_t repeats = 1;         // run_points: every point this many times
  std::int32_t rotation_start = 0;  // run_until: the first point, then the next ones in turn
  double until = 0.0;               // run_until: steady-clock seconds at which to stop
};

// What a worker tells the parent.
struct WorkerMessage {
  enum class Kind : std::int32_t { solve, job_done, error };
  Kind kind = Kind::solve;
  std::int32_t point = 0;  // solve: the index in the job's list
  std::int32_t matched = 1;
  double mflops = 0.0;
  double at = 0.0;  // steady-clock seconds when the solve ended
  WorkerMismatch mismatch;
  char error[160] = {};  // error: what went wrong, after which the worker ends
};

// Copies text into a message's field of fixed size, cut to fit and ended by a zero.
void copy_text(std::span<char> to, const char* text);

// A worker's end of its pipes.
class WorkerChannel {
 public:
  WorkerChannel(int jobs, int messages) : jobs_(jobs), messages_(messages) {}
  // Sends a message to the parent; false when the parent is gone.
  bool send(const WorkerMessage& message);
  // Whether the parent asked the running job to stop (or is gone), without waiting.
  bool stop_requested();
  // Waits for the next job; quit when the parent is gone.
  WorkerJob next_job();

 private:
  int jobs_;
  int messages_;
  bool stop_ = false;
};

// One worker process as the parent sees it.
struct Worker {
  pid_t pid = -1;
  int jobs = -1;      // the parent's writing end
  int messages = -1;  // the parent's reading end, non-blocking
  std::vector<char> pending;
  bool busy = false;
  double last_heard = 0.0;
  double job_started = 0.0;   // when its job was sent
  double busy_seconds = 0.0;  // of wall time in its jobs, each from its sending to its end
  std::optional<WorkerFailure> failure;
  bool ended() const { return pid < 0; }
};

// The workers, each forked pinned to its CPUs and serving jobs with body until told to quit.
// Destroying the pool ends and reaps every worker still running.
class WorkerPool {
 public:
  using Body = std::function<void(const WorkerJob&, WorkerChannel&)>;

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Forks a worker restricted to the CPUs; returns its index, or nothing, errno saying why, when
  // it cannot start.
  std::optional<std::size_t> start(std::span<const std::int32_t> cpus, const Body& body);

  // Sends a job; a worker that cannot take it is ended as failed.
  void send(std::size_t worker, const WorkerJob& job);

  // Waits up to timeout for messages, and calls on_message for each, in order per worker.
  // A worker whose pipe closes is reaped and its failure recorded; so is a busy worker silent
  // for longer than hang_after, which is killed. A worker killed by SIGKILL while the kernel
  // counts one more out-of-memory kill than before is recorded as that.
  void wait(std::chrono::milliseconds timeout, double hang_after,
            const std::function<void(std::size_t, const WorkerMessage&)>& on_message);

  // Ends every worker: told to quit, then killed if it has not within a short while.
  void end_all();

  Worker& operator[](std::size_t index) { return workers_[index]; }
  const Worker& operator[](std::size_t index) const { return workers_[index]; }
  std::size_t size() const { return workers_.size(); }

 private:
  void reap(Worker& worker, bool killed_for_hanging);
  bool killed_for_want_of_memory();

  std::vector<Worker> workers_;
  // The out-of-memory kills the kernel had counted before the first worker, and those since
  // put down to workers.
  std::optional<OomKills> kills_before_;
  std::uint64_t kills_taken_ = 0;
};

}  // namespace velnor::cli
