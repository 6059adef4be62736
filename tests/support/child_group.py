# SPDX-License-Identifier: Apache-2.0
"""The owner of a test's child processes. Each child leads a session of its own and dies by
SIGKILL with the test process, even when that is killed outright (a CTest timeout); the owner
ends the whole session by SIGKILL and reaps the child however the test ends, by a failed
assertion, an exception, a timeout or its last line. The session, not only the group: mpirun
puts each rank in a process group of its own. Waiting for the child ends what it left in its
session, before the child is reaped, while the session's id is still its own."""

import ctypes
import os
import signal
import subprocess
import threading
import time

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def die_with(test_pid):
    """Called in a child before exec: SIGKILL when the test process ends."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    # The test may have died before the line above, and then nothing sends the signal.
    if os.getppid() != test_pid:
        os._exit(127)


def _has_ended(pid):
    """Whether the child has ended, left unreaped."""
    try:
        info = os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return True
    return info is not None


def session_members(session):
    """The processes of the session, by /proc, but its leader."""
    members = []
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit() or int(entry.name) == session:
            continue
        try:
            with open(f"/proc/{entry.name}/stat") as stat:
                fields = stat.read().rpartition(")")[2].split()
        except OSError:
            continue
        # After the name: state, parent, group, session.
        if int(fields[3]) == session and fields[0] != "Z":
            members.append(int(entry.name))
    return members


def end_session(session, leader=True):
    """Kills the leader, unless told not to, and every process of its session, again while new
    ones appear. Processes of the session keep its id theirs, so the others are killed by it
    even once the leader has been reaped."""
    if leader:
        try:
            os.kill(session, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for _ in range(50):
        members = session_members(session)
        if not members:
            return
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)


def _end_session_after(leader):
    """Waits for the leader to end, unreaped, and ends the rest of its session."""
    try:
        os.waitid(os.P_PID, leader, os.WEXITED | os.WNOWAIT)
    except ChildProcessError:
        pass  # reaped already, its session ended with it
    end_session(leader, leader=False)


class Popen(subprocess.Popen):
    """subprocess.Popen under the owner: use it in a with statement."""

    def __init__(self, args, preexec_fn=None, **kwargs):
        kwargs.pop("start_new_session", None)  # always
        test = os.getpid()

        def prepare():
            die_with(test)
            if preexec_fn is not None:
                preexec_fn()

        super().__init__(args, start_new_session=True, preexec_fn=prepare, **kwargs)

    def wait(self, timeout=None):
        if self.returncode is None:
            deadline = None if timeout is None else time.monotonic() + timeout
            pause = 0.0005
            while not _has_ended(self.pid):
                if deadline is not None and time.monotonic() >= deadline:
                    raise subprocess.TimeoutExpired(self.args, timeout)
                time.sleep(pause)
                pause = min(pause * 2, 0.05)
            self._end_session()
        return super().wait()

    def poll(self):
        if self.returncode is None and _has_ended(self.pid):
            self._end_session()
        return super().poll()

    def end(self):
        """Ends the child and its session by SIGKILL, unless done, and reaps the child."""
        if self.returncode is None:
            self._end_session()
            self.wait()

    def _end_session(self):
        end_session(self.pid)

    def __exit__(self, *exception):
        try:
            self.end()
        finally:
            super().__exit__(*exception)


def run(args, *, input=None, timeout=None, check=False, capture_output=False, **kwargs):
    """subprocess.run under the owner: a timeout ends the whole session, and what it had written
    comes with the TimeoutExpired."""
    if input is not None:
        kwargs["stdin"] = subprocess.PIPE
    if capture_output:
        kwargs["stdout"] = subprocess.PIPE
        kwargs["stderr"] = subprocess.PIPE
    with Popen(args, **kwargs) as process:
        # Once the child has ended, what it left in its session may hold the pipes open: it is
        # ended then, so that they close.
        threading.Thread(target=_end_session_after, args=(process.pid,), daemon=True).start()
        try:
            out, err = process.communicate(input, timeout=timeout)
        except subprocess.TimeoutExpired as timed_out:
            process.end()
            timed_out.output, timed_out.stderr = process.communicate()
            raise
        returncode = process.wait()
    if check and returncode != 0:
        raise subprocess.CalledProcessError(returncode, process.args, out, err)
    return subprocess.CompletedProcess(process.args, returncode, out, err)
