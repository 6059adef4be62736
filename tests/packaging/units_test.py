# SPDX-License-Identifier: Apache-2.0
"""The systemd units the package ships: systemd itself accepts them (offline, so PID 1 need not
be systemd), their sandbox scores what docs/screening.md says, the timer spreads a fleet's
checks, and the command each unit starts runs here with the exit status of its verdict."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

ROOT = Path(__file__).resolve().parents[2]
UNITS = ROOT / "packaging" / "systemd"
GUIDE = ROOT / "docs" / "screening.md"
BENCH = os.environ["VELNOR_BENCH"]
BENCH_WITH_TEST_SETS = os.environ["VELNOR_BENCH_WITH_TEST_SETS"]
SERVICES = ["velnor-check.service", "velnor-stress@10m.service"]
# The system's own units that ours depend on by default (sysinit.target and the like).
SYSTEM_UNITS = Path("/lib/systemd/system")


def unit_settings(path):
    """Returns {section: [(key, value), ...]} of a unit file, keys repeated as systemd allows."""
    settings, section = {}, None
    for line in path.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith(("#", ";")):
            continue
        if line.startswith("["):
            section = line.strip("[]")
            settings.setdefault(section, [])
        else:
            key, _, value = line.partition("=")
            settings[section].append((key.strip(), value.strip()))
    return settings


def setting(settings, section, key):
    """The last value of a key, as systemd takes it; None when absent."""
    values = [value for k, value in settings.get(section, []) if k == key]
    return values[-1] if values else None


def unit_file(name):
    """The file of a unit name; an instance's is its template's."""
    return UNITS / re.sub(r"@[^.]+\.", "@.", name)


def command_of(name):
    """The unit's ExecStart as arguments, its instance put in for %i and %I."""
    instance = name.partition("@")[2].rpartition(".")[0]
    line = setting(unit_settings(unit_file(name)), "Service", "ExecStart")
    return shlex.split(line.replace("%i", instance).replace("%I", instance))


def one_cpu():
    return str(min(os.sched_getaffinity(0)))


class UnitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A root as the package lays it out, with the system's targets beside our units.
        cls.scratch = tempfile.TemporaryDirectory()
        cls.root = Path(cls.scratch.name)
        unit_dir = cls.root / "usr/lib/systemd/system"
        unit_dir.mkdir(parents=True)
        (cls.root / "etc").mkdir()
        for target in SYSTEM_UNITS.glob("*.target"):
            shutil.copy(target, unit_dir)
        for unit in UNITS.iterdir():
            shutil.copy(unit, unit_dir)
        (cls.root / "usr/bin").mkdir()
        shutil.copy(BENCH, cls.root / "usr/bin/velnor-bench")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def analyze(self, *args):
        command = ["systemd-analyze", *args, f"--root={self.root}"]
        # As root it leaves a marker of its own in /run/systemd, even with --root: give it a
        # /run/systemd of its own, so that the test leaves the machine as it found it.
        if os.geteuid() == 0 and Path("/run/systemd").is_dir():
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       'mount -t tmpfs tmpfs /run/systemd && exec "$@"', "sh", *command]
        return child_group.run(command, capture_output=True, text=True, timeout=120)

    def test_systemd_accepts_every_unit_without_a_warning(self):
        done = self.analyze("verify", "--man=no", "velnor-check.timer", *SERVICES)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_the_sandbox_scores_the_exposure_the_guide_states(self):
        stated = re.search(r"scores\s+both units' exposure (\d+\.\d) of 10", GUIDE.read_text())
        self.assertIsNotNone(stated, "docs/screening.md states no exposure figure")
        for name in SERVICES:
            with self.subTest(unit=name):
                done = self.analyze("security", "--offline=true", name)
                self.assertEqual(done.returncode, 0, done.stderr)
                score = re.search(r"Overall exposure level for \S+: (\d+\.\d)", done.stdout)
                self.assertEqual(score.group(1), stated.group(1), done.stdout)

    def test_the_timer_runs_the_check_daily_spread_and_catching_up(self):
        timer = unit_settings(UNITS / "velnor-check.timer")
        self.assertEqual(setting(timer, "Timer", "OnCalendar"), "daily")
        self.assertRegex(setting(timer, "Timer", "RandomizedDelaySec") or "", r"^[1-9]\d*[hm]$")
        self.assertEqual(setting(timer, "Timer", "Persistent"), "true")
        self.assertEqual(setting(timer, "Install", "WantedBy"), "timers.target")
        # The services are started by the timer or by hand: only the timer can be enabled.
        for name in SERVICES:
            self.assertNotIn("Install", unit_settings(unit_file(name)), name)

    def test_each_command_is_the_runners_and_its_status_is_the_verdict(self):
        cases = [("velnor-check.service", ["--check"]),
                 ("velnor-stress@2s.service", ["--stress", "2s"])]
        for name, arguments in cases:
            with self.subTest(unit=name):
                command = command_of(name)
                self.assertEqual(command[0], "/usr/bin/velnor-bench")
                self.assertEqual(command[1:1 + len(arguments)], arguments)
                # The metrics go to the state directory systemd makes for the unit, which the
                # sandbox lets it write; here, to a file of the test's.
                state = setting(unit_settings(unit_file(name)), "Service", "StateDirectory")
                metrics = Path(command[command.index("--metrics") + 1])
                self.assertEqual(metrics.parent, Path("/var/lib") / state)
                here = Path(self.scratch.name) / metrics.name
                command[command.index("--metrics") + 1] = str(here)
                mode = arguments[0].lstrip("-")
                done = child_group.run(["taskset", "-c", one_cpu(), BENCH, *command[1:]],
                                       capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, r"every result has the expected bits\n$")
                self.assertIn(f'\nvelnor_check_passed{{mode="{mode}"}} 1\n', here.read_text())
                # A bit that flips on this CPU fails the command, and so the unit.
                faulty = child_group.run(
                    ["taskset", "-c", one_cpu(), BENCH_WITH_TEST_SETS, *command[1:],
                     "--kernels", "faulty", "--orders", "50"],
                    capture_output=True, text=True, timeout=120,
                    env=dict(os.environ, VELNOR_TEST_FAULT="row=5,column=7,bit=12"))
                self.assertEqual(faulty.returncode, 1, faulty.stderr)
                self.assertRegex(faulty.stdout, r"\nmismatch: CPU \d+ ")
                self.assertIn(f'\nvelnor_check_passed{{mode="{mode}"}} 0\n', here.read_text())


if __name__ == "__main__":
    unittest.main()
