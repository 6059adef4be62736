// SPDX-License-Identifier: Apache-2.0
#include "check/check_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>

#include "machine/cpu_places.h"

namespace velnor::cli {
namespace {

// Writes all of the bytes, through interruptions; false when the other end is gone.
bool write_all(int fd, const void* data, std::size_t size) {
  // The loop carries on after a short write, since a pipe that is nearly full may take only part
  // of the bytes. A return of 0 counts as failure along with real errors, so the loop can't spin
  // without progress.
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads exactly one job, waiting; false at the end of the pipe.
bool read_job(int fd, WorkerJob& job) {
  // Jobs travel as the raw bytes of the struct, and a read may return fewer than asked, so the
  // pieces are gathered until one job is whole. If the pipe ends in the middle of a job, the
  // fragment is given up and the caller sees false.
  char* bytes = reinterpret_cast<char*>(&job);
  std::size_t got = 0;
  while (got < sizeof job) {
    const ssize_t n = read(fd, bytes + got, sizeof job - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The worker's life after the fork: never returns.
[[noreturn]] void serve(pid_t parent, std::span<const std::int32_t> cpus, int jobs, int messages,
                        const WorkerPool::Body& body) {
  // A parent killed outright takes its workers with it; one that died before this line is
  // seen as a new parent.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  // Ctrl-C reaches the whole process group; the parent ends the workers and reports.
  std::signal(SIGINT, SIG_IGN);
  WorkerChannel channel(jobs, messages);
  // Pinning comes before the first job is read, so no solve runs on the wrong CPU. The parent
  // keeps this message as the failure, in preference to the exit status 1 that follows.
  if (!pin_calling_thread(cpus)) {
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::error;
    copy_text(message.error, "the system refused to pin the worker to its CPU");
    channel.send(message);
    _exit(1);
  }
  try {
    for (;;) {
      const WorkerJob job = channel.next_job();
      if (job.kind == WorkerJob::Kind::quit) _exit(0);
      if (job.kind == WorkerJob::Kind::stop) continue;  // came after its job had ended
      body(job, channel);
      WorkerMessage done;
      done.kind = WorkerMessage::Kind::job_done;
      done.at = steady_seconds();
      if (!channel.send(done)) _exit(0);
    }
  } catch (const std::bad_alloc&) {
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::error;
    copy_text(message.error, "bad allocation");
    channel.send(message);
  } catch (const std::exception& error) {
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::error;
    copy_text(message.error, error.what());
    channel.send(message);
  }
  _exit(1);  // never exit(): the parent's buffered output must not be written twice
}

// The descriptor becomes -1, so closing it a second time does nothing and can't hit an unrelated
// file that has since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// The target must hold at least one char, as size() - 1 would wrap around for an empty span. For
// the 160 chars of a message's error, at most 159 are text and the last is the zero.
void copy_text(std::span<char> to, const char* text) {
  std::strncpy(to.data(), text, to.size() - 1);
  to.back() = '\0';
}

bool WorkerChannel::send(const WorkerMessage& message) {
  return write_all(messages_, &message, sizeof message);
}

// Drains the pipe without blocking: a poll result of 0 means nothing is waiting. A run job found
// here is read and dropped, so the parent must wait for job_done before sending the next. A closed
// pipe also polls as ready, and the failed read then counts as a stop.
bool WorkerChannel::stop_requested() {
  while (!stop_) {
    pollfd ready{jobs_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
    WorkerJob job;
    if (!read_job(jobs_, job) || job.kind == WorkerJob::Kind::stop ||
        job.kind == WorkerJob::Kind::quit) {
      stop_ = true;
    }
  }
  return stop_;
}

WorkerJob WorkerChannel::next_job() {
  // A stop holds only for the job during which it was read. A quit swallowed by stop_requested()
  // isn't lost either: end_all() closes the pipe right after sending it, so the read below fails
  // and yields quit.
  stop_ = false;
  WorkerJob job;
  if (!read_job(jobs_, job)) job.kind = WorkerJob::Kind::quit;
  return job;
}

WorkerPool::~WorkerPool() { end_all(); }

std::optional<std::size_t> WorkerPool::start(std::span<const std::int32_t> cpus, const Body& body) {
  // Read once, ahead of the first fork, so that every later kill among the workers shows as an
  // increase over this count.
  if (!kills_before_) kills_before_ = read_oom_kills();
  std::array<int, 2> jobs{};
  std::array<int, 2> messages{};
  if (pipe2(jobs.data(), O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(messages.data(), O_CLOEXEC) != 0) {
    const int error = errno;
    close(jobs[0]);
    close(jobs[1]);
    errno = error;
    return std::nullopt;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  const int fork_error = errno;
  if (pid == 0) {
    // The other workers' pipes stay with the parent, so that each worker's end is seen.
    for (Worker& other : workers_) {
      close_fd(other.jobs);
      close_fd(other.messages);
    }
    // The child must drop its copy of its own pipe's writing end, or it would never see the end of
    // its jobs when the parent goes.
    close(jobs[1]);
    close(messages[0]);
    serve(parent, cpus, jobs[0], messages[1], body);
  }
  // With the worker's ends closed here, the parent's read returns 0 once the worker is gone, which
  // is how wait() learns of its death.
  close(jobs[0]);
  close(messages[1]);
  if (pid < 0) {
    close(jobs[1]);
    close(messages[0]);
    errno = fork_error;
    return std::nullopt;
  }
  // wait() reads until nothing is left, which would block on an ordinary descriptor.
  fcntl(messages[0], F_SETFL, O_NONBLOCK);
  Worker worker;
  worker.pid = pid;
  worker.jobs = jobs[1];
  worker.messages = messages[0];
  workers_.push_back(std::move(worker));
  // Workers are never removed from the vector, so an index stays valid after its worker has ended.
  return workers_.size() - 1;
}

void WorkerPool::send(std::size_t index, const WorkerJob& job) {
  Worker& worker = workers_[index];
  if (worker.ended()) return;
  if (!write_all(worker.jobs, &job, sizeof job)) {
    reap(worker, false);
    return;
  }
  // Only run jobs are answered by job_done, so only they set busy. Silence is counted from the
  // sending, not from the last message of an earlier job.
  if (job.kind == WorkerJob::Kind::run_points || job.kind == WorkerJob::Kind::run_until) {
    worker.busy = true;
    worker.last_heard = steady_seconds();
    worker.job_started = worker.last_heard;
  }
}

void WorkerPool::wait(std::chrono::milliseconds timeout, double hang_after,
                      const std::function<void(std::size_t, const WorkerMessage&)>& on_message) {
  std::vector<pollfd> ready;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    if (workers_[i].ended()) continue;
    ready.push_back({workers_[i].messages, POLLIN, 0});
    which.push_back(i);
  }
  if (ready.empty()) return;
  // An interrupted poll goes on to the loop below: revents are still zero, so nothing is read, but
  // hung workers are still looked for.
  if (poll(ready.data(), ready.size(), static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
    return;
  }
  const double now = steady_seconds();
  for (std::size_t k = 0; k < ready.size(); ++k) {
    Worker& worker = workers_[which[k]];
    if ((ready[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      std::array<char, 8192> buffer{};
      bool closed = false;
      for (;;) {
        const ssize_t n = read(worker.messages, buffer.data(), buffer.size());
        if (n > 0) {
          worker.pending.insert(worker.pending.end(), buffer.data(), buffer.data() + n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Only a read of 0 means the worker's end is closed; an error such as EAGAIN just means
        // the pipe is empty for now.
        closed = n == 0;
        break;
      }
      std::size_t used = 0;
      // A read can end in the middle of a message, so only whole ones are taken and the remainder
      // stays in pending for the next call. The bytes are copied out because they may not be
      // aligned for the struct.
      while (worker.pending.size() - used >= sizeof(WorkerMessage)) {
        WorkerMessage message;
        std::memcpy(&message, worker.pending.data() + used, sizeof message);
        used += sizeof message;
        worker.last_heard = now;
        if (message.kind == WorkerMessage::Kind::job_done) {
          worker.busy = false;
          worker.busy_seconds += message.at - worker.job_started;
        }
        if (message.kind == WorkerMessage::Kind::error) {
          worker.failure = WorkerFailure{WorkerFailure::Kind::error, 0, 0, message.error};
        }
        on_message(which[k], message);
      }
      worker.pending.erase(worker.pending.begin(),
                           worker.pending.begin() + static_cast<std::ptrdiff_t>(used));
      // Reaped only after its messages were handed on, so a last error message is recorded before
      // the exit status is looked at.
      if (closed) {
        reap(worker, false);
        continue;
      }
    }
    // If on_message has just sent this worker a job, last_heard is later than now and the
    // difference is negative, so a fresh job is never taken for a hang.
    if (worker.busy && now - worker.last_heard > hang_after) {
      kill(worker.pid, SIGKILL);
      reap(worker, true);
    }
  }
}

void WorkerPool::reap(Worker& worker, bool killed_for_hanging) {
  if (worker.ended()) return;
  close_fd(worker.jobs);
  close_fd(worker.messages);
  int status = 0;
  while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  worker.pid = -1;
  // Remembered because an exit with status 0 is normal for an idle worker but a failure in the
  // middle of a job.
  const bool was_busy = worker.busy;
  worker.busy = false;
  if (worker.failure) return;  // its own message said why
  if (killed_for_hanging) {
    worker.failure = WorkerFailure{WorkerFailure::Kind::hung, 0, 0, {}};
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && killed_for_want_of_memory()) {
    worker.failure = WorkerFailure{WorkerFailure::Kind::out_of_memory, SIGKILL, 0, {}};
  } else if (WIFSIGNALED(status)) {
    worker.failure = WorkerFailure{WorkerFailure::Kind::signal, WTERMSIG(status), 0, {}};
  } else if (WIFEXITED(status) && (WEXITSTATUS(status) != 0 || was_busy)) {
    worker.failure = WorkerFailure{WorkerFailure::Kind::exited, 0, WEXITSTATUS(status), {}};
  }
}

bool WorkerPool::killed_for_want_of_memory() {
  if (!kills_before_) return false;
  // The killer counts its kill just after sending the signal; a victim can be reaped first.
  for (const int wait_ms : {0, 20, 200}) {
    usleep(static_cast<useconds_t>(wait_ms) * 1000);
    // Each counted kill explains one worker. With two kills counted, the first two workers ended
    // by SIGKILL are put down to memory; for a third, 2 > 2 is false and it is recorded as a plain
    // signal.
    if (kills_between(*kills_before_, read_oom_kills()) > kills_taken_) {
      ++kills_taken_;
      return true;
    }
  }
  return false;
}

void WorkerPool::end_all() {
  for (Worker& worker : workers_) {
    if (worker.ended()) continue;
    // A default job is a quit. All workers are told before any is waited for, so they wind down
    // side by side and share the one deadline of two seconds.
    const WorkerJob quit{};
    write_all(worker.jobs, &quit, sizeof quit);
    close_fd(worker.jobs);
  }
  // A worker in the middle of a long solve is not waited for.
  const double give_up = steady_seconds() + 2.0;
  for (Worker& worker : workers_) {
    if (worker.ended()) continue;
    int status = 0;
    while (waitpid(worker.pid, &status, WNOHANG) == 0 && steady_seconds() < give_up) {
      usleep(10'000);
    }
    // If the loop above already reaped the worker, this call returns -1 rather than 0, so no
    // signal goes to a pid that is no longer ours.
    if (waitpid(worker.pid, &status, WNOHANG) == 0) {
      kill(worker.pid, SIGKILL);
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close_fd(worker.messages);
    worker.pid = -1;
    worker.busy = false;
  }
}

}  // namespace velnor::cli
