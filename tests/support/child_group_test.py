# SPDX-License-Identifier: Apache-2.0
"""The Python guard of the tests' child processes: a test that fails, or times out, leaves
nothing of its child's session behind."""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import child_group  # noqa: E402 (found through the line above)

# A shell and a sleep it leaves in the background in a process group of its own, as mpirun
# starts each rank.
SLEEPERS = ["sh", "-c", f"{sys.executable} -c 'import os; os.setpgid(0, 0); "
            "os.execvp(\"sleep\", [\"sleep\", \"600\"])' & exec sleep 600"]


def gone_within(session, seconds):
    """Whether the session's processes, sent SIGKILL, have all ended within the time."""
    deadline = time.monotonic() + seconds
    while child_group.session_members(session):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def wait_for_members(session, count):
    deadline = time.monotonic() + 30
    while len(child_group.session_members(session)) < count - 1:
        if time.monotonic() > deadline:
            raise AssertionError(f"the session never had {count} processes")
        time.sleep(0.01)


class ChildGroupTest(unittest.TestCase):
    def test_a_failing_test_leaves_nothing_of_its_childs_session(self):
        sessions = []

        class FailsWithAChildRunning(unittest.TestCase):
            def test_fails_on_purpose(self):
                with child_group.Popen(SLEEPERS) as child:
                    sessions.append(child.pid)
                    wait_for_members(child.pid, 2)
                    self.fail("on purpose")

        result = unittest.TestResult()
        FailsWithAChildRunning("test_fails_on_purpose").run(result)
        self.assertEqual(len(result.failures), 1, result.errors)
        self.assertIn("on purpose", result.failures[0][1])
        self.assertTrue(gone_within(sessions[0], 10))

    def test_a_timeout_ends_the_session_and_gives_what_was_written(self):
        started = time.monotonic()
        with self.assertRaises(subprocess.TimeoutExpired) as timed_out:
            child_group.run(["sh", "-c", "echo begun; sleep 600 & exec sleep 600"],
                            capture_output=True, text=True, timeout=1)
        # Not held up by the sleep in the background, which keeps the pipes open.
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(timed_out.exception.output, "begun\n")

    def test_waiting_ends_what_the_child_left_in_its_session(self):
        done = child_group.run(["sh", "-c", "sleep 600 >/dev/null & echo $$; exit 3"],
                               capture_output=True, text=True)
        self.assertEqual(done.returncode, 3)
        self.assertTrue(gone_within(int(done.stdout), 10))


if __name__ == "__main__":
    unittest.main()
