# SPDX-License-Identifier: Apache-2.0
"""tools/run-benchmark and tools/run-tests share the release build: the one's configure does not
undo the other's, so switching between them rebuilds nothing, and run-benchmark's stdout is the
runner's report alone even when it builds something."""

import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "release"


def environment(werror):
    """The environment tools/run-tests gives a configure (werror "ON") or a plain shell's (None)."""
    env = {k: v for k, v in os.environ.items() if k != "VELNOR_WERROR"}
    if werror is not None:
        env["VELNOR_WERROR"] = werror
    return env


def pending_work():
    """Returns what ninja would do in the release build: empty when it is up to date."""
    done = child_group.run(["ninja", "-C", str(BUILD), "-n"], capture_output=True, text=True,
                           check=True)
    return [line for line in done.stdout.splitlines()
            if not line.startswith("ninja: Entering directory") and line != "ninja: no work to do."]


def cached_werror():
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("VELNOR_WERROR:"):
            return line.split("=", 1)[1]
    return None


class SharedReleaseBuildTest(unittest.TestCase):
    def setUp(self):
        if pending_work():
            self.skipTest("the release build is not up to date: build it before its tests")
        if cached_werror() != "ON":
            self.skipTest("the release build was configured without warnings as errors")

    def test_configuring_with_either_scripts_environment_leaves_nothing_to_rebuild(self):
        for werror in (None, "ON", None):
            child_group.run(["cmake", "--preset", "release"], cwd=ROOT, env=environment(werror),
                            capture_output=True, check=True)
            self.assertEqual(pending_work(), [], f"after a configure with VELNOR_WERROR={werror}")
            self.assertEqual(cached_werror(), "ON")

    def test_the_report_alone_goes_to_stdout_while_the_build_writes_to_stderr(self):
        # A newer manual-page include makes the build write the page again: a build step with
        # its progress lines, and no binary relinked under the other tests.
        os.utime(ROOT / "packaging" / "velnor-bench.h2m")
        done = child_group.run([str(ROOT / "tools" / "run-benchmark"), "--order", "20", "--runs",
                               "2", "--json"], env=environment(None), capture_output=True,
                               text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("velnor-bench", done.stderr)  # the build's line for the manual page
        report = json.loads(done.stdout)
        self.assertEqual((report["order"], len(report["runs"])), (20, 2))
        self.assertEqual(pending_work(), [])


if __name__ == "__main__":
    unittest.main()
