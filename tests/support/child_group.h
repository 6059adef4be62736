// SPDX-License-Identifier: Apache-2.0
#pragma once

// The owner of a test's child process: the child leads a process group of its own, and the
// owner ends that whole group by SIGKILL and reaps the child however the test ends, by a failed
// ASSERT, an exception or its last line. The child dies by SIGKILL too when the test process
// dies, even by a signal no destructor sees (a CTest timeout), so nothing it started outlives
// the test but what it made a group or session of its own.

#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace velnor::testing {

class ChildGroup {
 public:
  ChildGroup() = default;

  // Forks, and in the child makes it its process group's leader and asks for SIGKILL when the
  // test process ends, to go on to exec. Check in_child() and started() after it.
  static ChildGroup fork_child() {
    const pid_t test = getpid();
    return after_fork(fork(), test, true);
  }

  // The same with forkpty's child, which leads a session and its group already.
  static ChildGroup forkpty_child(int* terminal) {
    const pid_t test = getpid();
    return after_fork(forkpty(terminal, nullptr, nullptr, nullptr), test, false);
  }

  // For a child another owner starts and ends (a QProcess, through its child process modifier):
  // called in the child before exec, it dies by SIGKILL when the test process does.
  static void die_with(pid_t test) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have died before the line above, and then nothing sends the signal.
    if (getppid() != test) _exit(127);
  }

  ChildGroup(ChildGroup&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_) {}
  ChildGroup& operator=(ChildGroup&& other) noexcept {
    if (this != &other) {
      end();
      pid_ = std::exchange(other.pid_, -1);
      reaped_ = other.reaped_;
    }
    return *this;
  }
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;
  ~ChildGroup() { end(); }

  // The child's pid, also its group's id; 0 in the child, -1 when the fork failed.
  pid_t pid() const { return pid_; }
  bool in_child() const { return pid_ == 0; }
  bool started() const { return pid_ > 0; }

  // Waits for the child to end and leaves it unreaped, so that its pid, and with it its group's
  // id, is no other process's while the test looks at what the child left; true once it ended.
  bool wait_unreaped() {
    if (!started() || reaped_) return false;
    siginfo_t info{};
    int got = 0;
    do {
      got = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (got != 0 && errno == EINTR);
    return got == 0;
  }

  // Whether the child has ended, without waiting; it is left unreaped.
  bool has_ended() {
    if (!started()) return false;
    if (reaped_) return true;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

  // Waits for the child to end, ends whatever is left of its group and reaps the child; returns
  // its wait status, or -1.
  int wait() {
    if (!wait_unreaped()) return -1;
    kill(-pid_, SIGKILL);
    int status = 0;
    reaped_ = waitpid(pid_, &status, 0) == pid_;
    return reaped_ ? status : -1;
  }

  // Ends the child and its group by SIGKILL, unless done already, and reaps the child.
  void end() {
    if (!started() || reaped_) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);  // a child that has not yet made its group
    wait();
  }

 private:
  explicit ChildGroup(pid_t pid) : pid_(pid) {}

  // A session leader leads its group already; setpgid on forkpty's child from the test could
  // come before its setsid and make that fail.
  static ChildGroup after_fork(pid_t pid, pid_t test, bool make_group) {
    if (pid == 0) {
      if (make_group) setpgid(0, 0);
      die_with(test);
    } else if (pid > 0 && make_group) {
      setpgid(pid, pid);  // on both sides, so that a kill of the group never comes before it
    }
    return ChildGroup(pid);
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace velnor::testing
