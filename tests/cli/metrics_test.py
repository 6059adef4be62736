# SPDX-License-Identifier: Apache-2.0
"""--metrics FILE with --check and --stress: the file as promtool judges it and as a node_exporter
of the test's own serves it on loopback, a path that cannot be written refused before any run,
and which ends of a run replace the file: a fault found, however the run then ends, does; a run
that fails before its report, or is interrupted before any fault, does not."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

BENCH = os.environ["VELNOR_BENCH_WITH_TEST_SETS"]
NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"
PROMTOOL = "/usr/bin/promtool"
# Two CPUs of those the test may use: a worker each, the fault on the second.
CPUS = sorted(os.sched_getaffinity(0))[:2]
VICTIM = CPUS[-1]
PINNED = ["taskset", "-c", ",".join(map(str, CPUS))]
FAULT = {"VELNOR_TEST_FAULT": f"cpu={VICTIM},row=5,column=7,bit=12"}
FAULTY_STRESS = ["--stress", "10m", "--keep-going", "--kernels", "faulty", "--orders", "50"]
OLD = "# the last run's metrics\n"


def run(arguments, environment=None, timeout=120):
    return child_group.run([*PINNED, BENCH, *arguments], capture_output=True, text=True,
                           timeout=timeout, env=dict(os.environ, **(environment or {})))


def start(arguments, environment=None):
    """Starts the runner in a process group of its own with Ctrl-C at its default, as a shell's
    job would be, so that SIGINT can reach it and its workers."""
    return child_group.Popen([*PINNED, BENCH, *arguments], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True,
                             env=dict(os.environ, **(environment or {})),
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def samples(text):
    """{(name, frozenset of label pairs): value} of an exposition text's samples."""
    found = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = re.fullmatch(r"(\w+)(?:\{(.*)\})? (\S+)", line)
        labels = frozenset(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def value(found, name, **labels):
    """The value of the one sample of name whose labels include these."""
    values = [v for (n, l), v in found.items() if n == name and set(labels.items()) <= l]
    if len(values) != 1:
        raise AssertionError(f"{len(values)} samples of {name} {labels} in {found}")
    return values[0]


def wait_for(condition, seconds, step=0.05):
    """Polls condition until it is true or the seconds are up; returns its last answer."""
    give_up = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer or time.monotonic() > give_up:
            return answer
        time.sleep(step)


def has_workers(process):
    """Whether the runner has started a worker for each of its CPUs."""
    children = Path(f"/proc/{process.pid}/task/{process.pid}/children")
    try:
        return len(children.read_text().split()) >= len(CPUS)
    except OSError:
        return False


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class MetricsTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        self.file = self.dir / "velnor.prom"

    def stop(self, process):
        """Ends a started runner and its workers, whatever the test asserted."""
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.communicate(timeout=60)

    def test_promtool_accepts_a_passing_check_and_a_failing_stress(self):
        cases = [(["--check", "--kernels", "reference", "--orders", "50"], {}, 0, 1),
                 (["--stress", "2s", "--kernels", "faulty", "--orders", "50"], FAULT, 1, 0)]
        for arguments, environment, status, passed in cases:
            with self.subTest(mode=arguments[0]):
                done = run([*arguments, "--metrics", str(self.file)], environment)
                self.assertEqual(done.returncode, status, done.stderr)
                text = self.file.read_text()
                judged = child_group.run([PROMTOOL, "check", "metrics"], input=text,
                                         capture_output=True, text=True, timeout=60)
                self.assertEqual((judged.returncode, judged.stdout, judged.stderr), (0, "", ""),
                                 text)
                found = samples(text)
                mode = arguments[0].lstrip("-")
                self.assertEqual(value(found, "velnor_check_passed", mode=mode), passed)
                kernel_set = arguments[arguments.index("--kernels") + 1]
                self.assertEqual(value(found, "velnor_check_kernel_set_info",
                                       kernel_set=kernel_set), 1)
                self.assertGreater(value(found, "velnor_check_start_time_seconds"),
                                   time.time() - 600)
                for cpu in CPUS:
                    faulty = passed == 0 and cpu == VICTIM
                    self.assertEqual(value(found, "velnor_cpu_passed", cpu=str(cpu)), 1 - faulty)
                    self.assertEqual(value(found, "velnor_cpu_mismatches_total", cpu=str(cpu)) > 0,
                                     faulty)
                    # A stress stops at the first mismatch, maybe before another CPU's first.
                    if passed or faulty:
                        self.assertGreater(value(found, "velnor_cpu_solves_total", cpu=str(cpu)),
                                           0)
                    self.assertEqual(value(found, "velnor_cpu_info", cpu=str(cpu)), 1)

    def test_node_exporter_serves_the_series_of_a_file_linked_into_its_directory(self):
        done = run(["--check", "--kernels", "reference", "--orders", "50", "--metrics",
                    str(self.file)])
        self.assertEqual(done.returncode, 0, done.stderr)
        # As the guide sets it up: velnor's file linked into the textfile directory.
        textfiles = self.dir / "textfiles"
        textfiles.mkdir()
        (textfiles / "velnor-check.prom").symlink_to(self.file)
        port = free_loopback_port()
        exporter = child_group.Popen(
            [NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{port}",
             "--collector.disable-defaults", "--collector.textfile",
             f"--collector.textfile.directory={textfiles}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        def stop_exporter():
            exporter.terminate()
            try:
                exporter.wait(5)
            except subprocess.TimeoutExpired:
                exporter.kill()
                exporter.wait()
            exporter.stderr.close()

        self.addCleanup(stop_exporter)
        served = None
        for _ in range(50):
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=1) as reply:
                    served = reply.read().decode()
                break
            except OSError:
                self.assertIsNone(exporter.poll(), "node_exporter ended")
                time.sleep(0.1)
        self.assertIsNotNone(served, "node_exporter never answered")
        self.assertIn("\nnode_textfile_scrape_error 0\n", served)
        found = samples(served)
        self.assertEqual(value(found, "velnor_check_passed", mode="check"), 1)
        for cpu in CPUS:
            self.assertEqual(value(found, "velnor_cpu_passed", cpu=str(cpu)), 1)

    def test_a_path_that_cannot_be_written_is_refused_in_one_line_before_any_run(self):
        (self.dir / "a-directory").mkdir()
        for path in [self.dir / "missing" / "velnor.prom", self.dir / "a-directory"]:
            with self.subTest(path=path.name):
                started = time.monotonic()
                done = run(["--stress", "1h", "--metrics", str(path)])
                self.assertLess(time.monotonic() - started, 60)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertRegex(done.stderr, rf"^velnor-bench: cannot write {re.escape(str(path))}: "
                                              r"[^\n]+\n$")
        for bad in [["--metrics", str(self.file)], ["--check", "--metrics", ""]]:
            with self.subTest(arguments=bad):
                done = run(bad)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertFalse(self.file.exists())

    def test_a_run_that_fails_or_is_interrupted_before_any_fault_leaves_the_old_file(self):
        self.file.write_text(OLD)
        # An order without a known answer needs two CPUs to agree on it: refused on one.
        done = child_group.run(["taskset", "-c", str(CPUS[0]), BENCH, "--check", "--orders", "7",
                               "--metrics", str(self.file)], capture_output=True, text=True,
                               timeout=120)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(self.file.read_text(), OLD)

        process = start(["--stress", "10m", "--kernels", "reference", "--orders", "50",
                         "--metrics", str(self.file)])
        self.addCleanup(self.stop, process)
        self.assertTrue(wait_for(lambda: has_workers(process), 60), "no workers after a minute")
        time.sleep(0.5)
        os.killpg(process.pid, signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, -signal.SIGINT, err)
        self.assertIn("interrupted after", out)
        self.assertEqual(self.file.read_text(), OLD)

    def test_a_mismatch_is_in_the_file_however_the_run_then_ends(self):
        for ending in [signal.SIGINT, signal.SIGKILL]:
            with self.subTest(signal=ending.name):
                self.file.write_text(OLD)
                process = start([*FAULTY_STRESS, "--metrics", str(self.file)], FAULT)
                self.addCleanup(self.stop, process)
                # Written at the first mismatch, while the stress goes on.
                self.assertTrue(wait_for(lambda: self.file.read_text() != OLD, 60),
                                "no metrics after a minute")
                first = samples(self.file.read_text())
                self.assertIsNone(process.poll())
                self.assertEqual(value(first, "velnor_check_passed"), 0)
                self.assertGreaterEqual(value(first, "velnor_cpu_mismatches_total",
                                              cpu=str(VICTIM)), 1)
                time.sleep(0.5)
                os.killpg(process.pid, ending)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, -ending)
                last = samples(self.file.read_text())
                self.assertEqual(value(last, "velnor_check_passed"), 0)
                self.assertEqual(value(last, "velnor_check_interrupted"),
                                 1 if ending == signal.SIGINT else 0)
                mismatches = value(last, "velnor_cpu_mismatches_total", cpu=str(VICTIM))
                if ending == signal.SIGINT:  # the report at the end counts every one
                    self.assertGreater(mismatches, value(first, "velnor_cpu_mismatches_total",
                                                         cpu=str(VICTIM)))
                if CPUS[0] != VICTIM:
                    self.assertEqual(value(last, "velnor_cpu_mismatches_total", cpu=str(CPUS[0])),
                                     0)


if __name__ == "__main__":
    unittest.main()
