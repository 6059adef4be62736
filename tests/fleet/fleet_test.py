# SPDX-License-Identifier: Apache-2.0
"""velnor-fleet under mpirun on this machine, three ranks each bound to a processor of its own,
and --merge of reports written by any launcher."""

import json
import os
import re
import runpy
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

TOOLS = Path(__file__).resolve().parents[2] / "tools"
FLEET = os.environ["VELNOR_FLEET"]
FLEET_TEST = os.environ["VELNOR_FLEET_TEST"]
BENCH = os.environ["VELNOR_BENCH"]
MPIRUN = os.environ["MPIRUN"]
WORK = ["--order", "30", "--runs", "3"]
# The columns of order 30's matrix, one block of 30 columns 32 doubles apart at a cache-line
# boundary: failing it fails the run's storage and nothing else.
COLUMN_BYTES = str(30 * 32 * 8 + 63)


def cpu_set(text):
    """Returns the processors of a list such as "0-3,8"."""
    cpus = set()
    for item in text.split(","):
        first, _, last = item.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


class Ranks:
    """Three ranks on this machine, each bound by the launcher to one processor this test may
    use (two share one where there are fewer than three)."""

    def __init__(self, directory):
        allowed = sorted(os.sched_getaffinity(0))
        self.cpus = [allowed[i % len(allowed)] for i in range(3)]
        self.rankfile = Path(directory) / "rankfile"
        host = socket.gethostname()
        self.rankfile.write_text("".join(f"rank {r}={host} slot={cpu}\n"
                                         for r, cpu in enumerate(self.cpus)))
        self.options = ["--rankfile", str(self.rankfile)]
        if len(allowed) < 3:
            self.options.append("--oversubscribe")
        # Open MPI refuses root unless told, as CI runs; said here only. Its components keep
        # allocations to the end and are unloaded before the leak check could name them, so
        # the leak check is left to --merge, which runs the same code without MPI.
        asan = os.environ.get("ASAN_OPTIONS", "")
        self.environment = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1",
                                OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
                                ASAN_OPTIONS=f"{asan}:detect_leaks=0" if asan else "detect_leaks=0")

    def run(self, *contexts, timeout=120, group=None):
        """Runs mpirun with one application context per rank: each a list of arguments, its
        first the program, or a dict of -x variables and the arguments; in a memory control
        group when one is given."""
        return child_group.run(self.command(*contexts), capture_output=True, text=True,
                               env=self.environment, timeout=timeout,
                               preexec_fn=group.enter if group else None)

    def command(self, *contexts):
        command = [MPIRUN, *self.options]
        for i, context in enumerate(contexts):
            variables, arguments = context if isinstance(context, tuple) else ({}, context)
            if i > 0:
                command.append(":")
            command += ["-np", "1"]
            for name, value in variables.items():
                command += ["-x", f"{name}={value}"]
            command += arguments
        return command


PROMTOOL = "/usr/bin/promtool"


def promtool_verdict(text):
    """promtool check metrics's exit status and words on a metrics file's text."""
    done = child_group.run([PROMTOOL, "check", "metrics"], input=text, capture_output=True,
                           text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


def samples(text):
    """{(name, frozenset of label pairs): value} of an exposition text's samples."""
    found = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            name, labels, value = re.fullmatch(r"(\w+)\{(.*)\} (\S+)", line).groups()
            found[(name, frozenset(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', labels)))] = float(value)
    return found


def series(found, name, **labels):
    """The values of name's samples whose labels include these, by their host."""
    return {dict(l).get("host"): v for (n, l), v in found.items()
            if n == name and set(labels.items()) <= l}


class MemoryGroup:
    """A memory control group of the test's own, made under this process's own so that every
    limit above it still holds, with a limit and no swap; removed when the test is done with it,
    once the processes in it have gone. reason says why there is none."""

    def __init__(self, limit):
        self.path = None
        self.reason = None
        base = None
        unified = False
        for line in Path("/proc/self/cgroup").read_text().splitlines():
            number, controllers, group = line.split(":", 2)
            if number == "0" and Path("/sys/fs/cgroup/cgroup.controllers").exists():
                base, unified = Path("/sys/fs/cgroup" + group), True
            elif "memory" in controllers.split(","):
                base = Path("/sys/fs/cgroup/memory" + group)
        if base is None:
            self.reason = "no memory controller of cgroup v1 or v2 is mounted"
            return
        path = base / f"velnor-fleet-memory-test-{os.getpid()}"
        try:
            path.mkdir()
        except OSError as error:
            self.reason = f"cannot make a control group in {base}: {error}"
            return
        self.path = path
        try:
            if unified:
                (path / "memory.max").write_text(str(limit))
                (path / "memory.swap.max").write_text("0")
            else:
                (path / "memory.limit_in_bytes").write_text(str(limit))
                if (path / "memory.memsw.limit_in_bytes").exists():
                    (path / "memory.memsw.limit_in_bytes").write_text(str(limit))
        except OSError as error:
            self.reason = f"cannot set the memory limit of {path}: {error}"

    def enter(self):
        (self.path / "cgroup.procs").write_text(str(os.getpid()))

    def remove(self):
        for _ in range(100):
            try:
                if self.path:
                    self.path.rmdir()
                return
            except OSError:
                time.sleep(0.05)


def fleet_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith("velnor-fleet:")]


class FleetUnderMpirun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.scratch.name)
        cls.ranks = Ranks(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_each_rank_runs_velnor_bench_on_its_own_processor_and_reports_its_records(self):
        done = self.ranks.run(*[[FLEET, *WORK, "--json"]] * 3)
        self.assertEqual(done.returncode, 0, done.stderr)
        fleet = json.loads(done.stdout)
        bench = json.loads(child_group.run([BENCH, *WORK, "--json"], capture_output=True,
                                           text=True, check=True).stdout)
        hosts = fleet["hosts"]
        self.assertEqual([host["rank"] for host in hosts], [0, 1, 2])
        for host, cpu in zip(hosts, self.ranks.cpus):
            self.assertIn(cpu, cpu_set(host["cpu_list"]), host["cpu_list"])
            self.assertEqual(host["cpus"], len(cpu_set(host["cpu_list"])))
            report = host["report"]
            # Exactly what velnor-bench --json writes, key for key, with the same bits.
            self.assertEqual(list(report), list(bench))
            self.assertEqual(list(report["context"]), list(bench["context"]))
            self.assertEqual(report["context"]["num_cpus_allowed"], host["cpus"])
            for run, bench_run in zip(report["runs"], bench["runs"]):
                self.assertEqual(list(run), list(bench_run))
                for key in ("norm_res", "residual_max", "solution_max", "normalised_residual"):
                    self.assertEqual(run[key], bench_run[key])
            self.assertEqual(host["bits"], "expected")
            self.assertEqual(host["results"][0]["median_mflops"],
                             report["summary"]["mflops"]["median"])
        if len(set(self.ranks.cpus)) == 3:
            lists = [cpu_set(host["cpu_list"]) for host in hosts]
            self.assertFalse(lists[0] & lists[1] or lists[0] & lists[2] or lists[1] & lists[2])
        self.assertTrue(fleet["context"]["summary"].startswith("3 ranks on 1 host: 3 expected bits"))
        self.assertGreater(fleet["context"]["gather"]["bytes"], 0)

    def test_a_hosts_report_keeps_a_points_first_runs_and_counts_those_past_them(self):
        done = self.ranks.run(*[[FLEET, "--order", "2", "--runs", "150", "--json"]] * 3)
        self.assertEqual(done.returncode, 0, done.stderr)
        for host in json.loads(done.stdout)["hosts"]:
            report = host["report"]
            self.assertEqual([run["sequence"] for run in report["runs"]], list(range(100)))
            self.assertEqual(report["runs_left_out"], 50)
            self.assertEqual(host["bits"], "expected")
            self.assertEqual(host["results"][0]["median_mflops"],
                             report["summary"]["mflops"]["median"])

    def test_a_sweeps_seed_reaches_every_rank_and_without_it_each_draws_its_own(self):
        sweep = ["--orders", "20,30", "--solver", "classic,blocked", "--runs", "2", "--json"]

        def run_orders(hosts):
            """Each host's points in the order its timed runs came."""
            return [[point for _, point in sorted(
                (run["sequence"], p) for p, report in enumerate(host["report"]["reports"])
                for run in report["runs"])] for host in hosts]

        given = self.ranks.run(*[[FLEET, *sweep, "--seed", "7"]] * 3)
        self.assertEqual(given.returncode, 0, given.stderr)
        hosts = json.loads(given.stdout)["hosts"]
        for host in hosts:
            context = host["report"]["context"]
            self.assertEqual((context["interleaved"], context["seed"]), (True, 7))
            self.assertEqual(host["bits"], "expected")
        orders = run_orders(hosts)
        self.assertEqual(orders, [orders[0]] * 3)
        self.assertEqual(sorted(orders[0]), [0, 0, 1, 1, 2, 2, 3, 3])
        drawn = self.ranks.run(*[[FLEET, *sweep]] * 3)
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        for host in json.loads(drawn.stdout)["hosts"]:
            context = host["report"]["context"]
            self.assertIs(context["interleaved"], True)
            self.assertIsInstance(context["seed"], int)
            self.assertEqual(host["bits"], "expected")

    def test_merge_of_the_saved_reports_gives_the_same_table(self):
        saved = self.dir / "saved"
        done = self.ranks.run(*[[FLEET, *WORK, "--save-reports", str(saved)]] * 3)
        self.assertEqual(done.returncode, 0, done.stderr)
        files = [str(saved / f"rank-{r}.json") for r in range(3)]
        merged = child_group.run([FLEET, "--merge", *files], capture_output=True, text=True)
        self.assertEqual(merged.returncode, 0, merged.stderr)
        self.assertEqual(merged.stdout, done.stdout)
        self.assertIn("\n3 ranks on 1 host: 3 expected bits; ", done.stdout)

    def test_a_usage_error_is_told_once_by_rank_0_with_status_2(self):
        for arguments in (["--order", "0"], ["--slow-below", "2"], ["--bogus"],
                           ["--threads", "2"], [*WORK, "--output"]):
            with self.subTest(arguments=arguments):
                done = self.ranks.run(*[[FLEET, *arguments]] * 3)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                lines = fleet_lines(done.stderr)
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].endswith("; see velnor-fleet --help"), lines[0])

    def test_output_puts_rank_0s_report_in_the_file_and_an_unwritable_one_stops_every_rank(self):
        report = self.dir / "fleet.json"
        for spelling in (["--output", str(report)], [f"--output={report}"]):
            with self.subTest(spelling=spelling):
                report.unlink(missing_ok=True)
                done = self.ranks.run(*[[FLEET, *WORK, "--json", *spelling]] * 3)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "")
                fleet = json.loads(report.read_text())
                self.assertEqual([host["rank"] for host in fleet["hosts"]], [0, 1, 2])
        # Found before any work: no rank runs, and the one line names the file.
        missing = self.dir / "no-such-directory" / "fleet.json"
        for option, work in (("--output", ["--order", "2000", "--runs", "50"]),
                             ("--metrics", ["--stress", "1h"])):
            with self.subTest(option=option):
                done = self.ranks.run(*[[FLEET, *work, option, str(missing)]] * 3)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stdout, "")
                lines = fleet_lines(done.stderr)
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(f"cannot write {missing}: ", lines[0])
                self.assertFalse(missing.parent.exists())

    def test_a_rank_whose_work_fails_is_reported_and_the_others_go_on(self):
        cases = {
            # its storage runs out
            "velnor-bench: bad allocation":
                ({"VELNOR_FLEET_TEST_FAIL_SIZE": COLUMN_BYTES}, [FLEET_TEST, *WORK]),
            # its machine refuses the command line that the others take
            "velnor-fleet: --kernels: 'nosuch' is not a kernel set of this build":
                [FLEET_TEST, *WORK, "--kernels", "nosuch"],
        }
        for message, failing in cases.items():
            with self.subTest(message):
                done = self.ranks.run([FLEET_TEST, *WORK], failing, [FLEET_TEST, *WORK])
                self.assertEqual(done.returncode, 1, done.stderr)
                rows = done.stdout.splitlines()
                self.assertRegex(rows[2], rf"^1 .* - +failed: {re.escape(message)}")
                for row in (rows[1], rows[3]):  # their rates vary with the machine's load
                    self.assertRegex(row, r"^[02] .* expected( +slow)?$")
                self.assertIn(": 2 expected bits, 1 failed (", done.stdout)

    def test_the_ranks_of_one_host_are_refused_when_together_they_need_more_than_it_has(self):
        # Each rank's system fits the group's gigabyte, three together do not: velnor-bench
        # alone would take each, and the kernel would kill one mid-run.
        group = MemoryGroup(1_000_000_000)
        try:
            if group.reason:
                self.skipTest(group.reason)
            done = self.ranks.run(*[[FLEET, "--order", "7000", "--runs", "1"]] * 3, group=group)
        finally:
            group.remove()
        self.assertEqual(done.returncode, 1, done.stderr)
        rows = done.stdout.splitlines()
        for row in rows[1:4]:
            self.assertRegex(row, r"failed: velnor-fleet: the 3 ranks on this host need 1\.[0-9]+ GB "
                                  r"together, more than the [0-9.]+ GB that its control group's "
                                  r"memory limit leaves \(memory\.(limit_in_bytes|max)\)$")

    def test_check_and_stress_pass_through_and_their_cpus_are_merged(self):
        for mode in (["--check"], ["--stress", "1s"]):
            with self.subTest(mode=mode[0]):
                work = [*mode, "--orders", "50", "--solver", "classic", "--json"]
                faulty = ({"VELNOR_FLEET_TEST_SET": "bitflip"}, [FLEET_TEST, *work])
                done = self.ranks.run([FLEET_TEST, *work], faulty, [FLEET_TEST, *work])
                self.assertEqual(done.returncode, 1, done.stderr)
                fleet = json.loads(done.stdout)
                hosts = fleet["hosts"]
                self.assertEqual([host["bits"] for host in hosts], ["expected", "wrong", "expected"])
                self.assertEqual([host["report"]["mode"] for host in hosts], [mode[0][2:]] * 3)
                self.assertIn("wrong bits", hosts[1]["flags"])
                self.assertEqual(hosts[0]["results"][0]["bits_by"], "check")
                cpus = fleet["context"]["cpus"]
                self.assertEqual([(cpu["rank"], cpu["cpu"], cpu["passed"]) for cpu in cpus],
                                 [(r, cpu, r != 1) for r, cpu in enumerate(self.ranks.cpus)])
                self.assertEqual(cpus[0]["median_mflops"], hosts[0]["report"]["cpus"][0]["median_mflops"])

    def test_metrics_give_every_hosts_series_with_its_label_and_merge_gives_the_same(self):
        metrics = self.dir / "fleet.prom"
        saved = self.dir / "saved-checks"
        work = ["--check", "--orders", "50", "--solver", "classic", "--metrics", str(metrics),
                "--save-reports", str(saved)]
        faulty = ({"VELNOR_FLEET_TEST_SET": "bitflip"}, [FLEET_TEST, *work])
        done = self.ranks.run([FLEET_TEST, *work], faulty, [FLEET_TEST, *work])
        self.assertEqual(done.returncode, 1, done.stderr)
        text = metrics.read_text()
        self.assertEqual(promtool_verdict(text), (0, ""), text)
        found = samples(text)
        host = socket.gethostname()
        labels = [f"{host} #{rank}" for rank in range(3)]
        self.assertEqual(series(found, "velnor_check_passed", mode="check"),
                         dict(zip(labels, [1, 0, 1])))
        for rank, cpu in enumerate(self.ranks.cpus):
            self.assertEqual(series(found, "velnor_cpu_passed", host=labels[rank], cpu=str(cpu)),
                             {labels[rank]: 0 if rank == 1 else 1})
        self.assertEqual(set(series(found, "velnor_build_info")), set(labels))
        # From the reports the ranks saved, --merge writes the same series.
        merged_metrics = self.dir / "merged.prom"
        files = [str(saved / f"rank-{r}.json") for r in range(3)]
        merged = child_group.run([FLEET, "--merge", *files, "--metrics", str(merged_metrics)],
                                 capture_output=True, text=True)
        self.assertEqual(merged.returncode, 1, merged.stderr)
        self.assertEqual(merged_metrics.read_text(), text)
        # Metrics of runs would say nothing: asked for with them, nothing runs.
        refused = self.ranks.run(*[[FLEET, *WORK, "--metrics", str(metrics)]] * 3)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertEqual(fleet_lines(refused.stderr),
                         ["velnor-fleet: --metrics goes with --check or --stress, or --merge; "
                           "see velnor-fleet --help"])

    def test_a_rank_that_does_not_answer_ends_the_job_after_the_wait(self):
        # Far longer than the wait and the test's own time limit; the wait leaves the other
        # ranks, started at the same time, seconds to finish their short work.
        stalled = ({"VELNOR_FLEET_TEST_STALL_SECONDS": "600"}, [FLEET_TEST, "--wait", "3", *WORK])
        done = self.ranks.run([FLEET_TEST, "--wait", "3", *WORK], stalled,
                              [FLEET_TEST, "--wait", "3", *WORK], timeout=60)
        self.assertNotEqual(done.returncode, 0)
        # Named by the host it started on, which it told before its work.
        host = socket.gethostname()
        self.assertIn(f"velnor-fleet: rank 1 ({host}) did not answer within 3 s; ending the job",
                      done.stderr)
        self.assertRegex(done.stdout,
                         rf"\n1 +{re.escape(host)} #1 .*failed: velnor-fleet: no answer within 3 s\n")


    def test_sigterm_while_rank_0_waits_prints_what_came_and_ends_the_job(self):
        # As Slurm does at a job's time limit, to a rank 0 waiting for a stalled rank 1. Neither
        # found a fault, so the last job's metrics stay.
        metrics = self.dir / "stopped.prom"
        metrics.write_text("# the last job's metrics\n")
        work = ["--check", "--orders", "50", "--kernels", "reference", "--metrics", str(metrics)]
        stalled = ({"VELNOR_FLEET_TEST_STALL_SECONDS": "600"}, [FLEET_TEST, *work])
        with child_group.Popen(self.ranks.command([FLEET_TEST, *work], stalled),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=self.ranks.environment) as job:
            try:
                self.assertIn("stalling for", job.stderr.readline())
                rank_0 = wait_for(lambda: rank_process(job.pid, 0), "rank 0")
                # In its wait, its main thread asleep between polls (clock_nanosleep).
                wait_for(lambda: Path(f"/proc/{rank_0}/syscall").read_text().startswith("230 "),
                         "rank 0 waiting")
                os.kill(rank_0, signal.SIGTERM)
                out, err = job.communicate(timeout=60)
            finally:
                job.kill()
        self.assertNotEqual(job.returncode, 0)
        host = socket.gethostname()
        self.assertRegex(out, rf"\n0 +{re.escape(host)} #0 .* expected\n1 +{re.escape(host)} #1 .*"
                              r"failed: velnor-fleet: ended by SIGTERM before it answered\n")
        self.assertIn("\n2 ranks on 1 host: 1 expected bits, 1 failed (", out)
        self.assertIn(f"velnor-fleet: ended by SIGTERM (a time limit, or scancel) before rank 1 "
                      f"({host}) answered", err)
        self.assertEqual(metrics.read_text(), "# the last job's metrics\n")


def wait_for(found, what, seconds=30):
    """Returns what found() gives once it gives something, polling."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if value := found():
                return value
        except OSError:
            pass
        time.sleep(0.05)
    raise AssertionError(f"no {what} after {seconds} s")


def rank_process(launcher, rank):
    """The process of an MPI rank that the launcher started, or None."""
    for child in Path(f"/proc/{launcher}/task/{launcher}/children").read_text().split():
        environment = Path(f"/proc/{child}/environ").read_bytes().split(b"\0")
        if f"OMPI_COMM_WORLD_RANK={rank}".encode() in environment:
            return int(child)
    return None


def bench_report(*arguments):
    return json.loads(child_group.run([BENCH, *WORK, *arguments, "--json"], capture_output=True,
                                      text=True, check=True).stdout)


def on_host(report, name):
    """A copy of a report as another host would have written it: two hosts never write the same
    bytes."""
    report = json.loads(json.dumps(report))
    report["context"]["host_name"] = name
    return report


class Merge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.scratch.name)
        cls.reports = [bench_report("--kernels", "reference"), bench_report("--kernels", "generic"),
                       bench_report()]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def write(self, name, document):
        path = self.dir / name
        path.write_text(document if isinstance(document, str) else json.dumps(document))
        return str(path)

    def merge(self, *arguments):
        return child_group.run([FLEET, "--merge", *arguments], capture_output=True, text=True)

    def test_reports_of_one_host_each_make_the_fleet(self):
        files = [self.write(f"host{i}.json", report) for i, report in enumerate(self.reports)]
        done = self.merge(*files, "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        fleet = json.loads(done.stdout)
        self.assertEqual([host["kernels"] for host in fleet["hosts"]],
                         ["reference", "generic", self.reports[2]["context"]["kernels"]])
        self.assertEqual([host["bits"] for host in fleet["hosts"]], ["expected"] * 3)
        self.assertEqual([host["report"] for host in fleet["hosts"]], self.reports)
        median = sorted(r["summary"]["mflops"]["median"] for r in self.reports)[1]
        self.assertEqual(fleet["context"]["medians"][0]["median_mflops"], median)
        # The fleet's own report merges again into the same table.
        again = self.merge(self.write("fleet.json", done.stdout))
        first = self.merge(*files)
        self.assertEqual((again.returncode, again.stdout), (first.returncode, first.stdout))
        # --output writes the same table to a file; a file that is no report leaves it as it was.
        table = self.dir / "table.txt"
        into_file = self.merge(*files, "--output", str(table))
        self.assertEqual((into_file.returncode, into_file.stdout), (0, ""), into_file.stderr)
        self.assertEqual(table.read_text(), first.stdout)
        bad = self.merge(*files, self.write("bad.json", "{"), "--output", str(table))
        self.assertEqual(bad.returncode, 2, bad.stderr)
        self.assertEqual(table.read_text(), first.stdout)

    def test_output_writes_into_a_fifo_and_replaces_the_file_a_link_names(self):
        files = [self.write(f"target{i}.json", report) for i, report in enumerate(self.reports)]
        table = self.merge(*files).stdout
        fifo = self.dir / "fifo"
        os.mkfifo(fifo)
        read = []
        # Opened before the merge, so that a FIFO replaced by a file fails the test, not hangs it.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            done = self.merge(*files, "--output", str(fifo))
            self.assertEqual(done.returncode, 0, done.stderr)
            while chunk := os.read(reader, 65536):
                read.append(chunk)
        finally:
            os.close(reader)
        self.assertEqual(b"".join(read).decode(), table)
        self.assertTrue(fifo.is_fifo())
        target = self.dir / "linked.txt"
        target.write_text("an older table\n")
        target.chmod(0o640)
        link = self.dir / "link"
        link.symlink_to(target.name)
        done = self.merge(*files, "--output", str(link))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(link.is_symlink())
        self.assertEqual(target.read_text(), table)
        self.assertEqual(target.stat().st_mode & 0o777, 0o640)

    def test_bits_are_judged_by_the_known_answer_where_there_is_one_else_by_the_majority(self):
        # Order 30 has no known answer; the cases give its runs one.
        def altered(report, known=None, residual=None):
            report = json.loads(json.dumps(report))
            for run in report["runs"]:
                if known:
                    run["known_answer"] = known
                if residual is not None:
                    run["residual_max"] = residual
            return report

        good = self.reports[0]
        other = good["runs"][0]["residual_max"] * 2
        cases = [
            # (reports, expected bits per host)
            ([good, good, altered(good, residual=other)], ["expected", "expected", "wrong"]),
            ([good, altered(good, residual=other)], ["undecided", "undecided"]),
            ([good, good, altered(good, known="differs")], ["expected", "expected", "wrong"]),
            ([altered(good, residual=other, known="matches"), good, good],
             ["expected", "expected", "expected"]),
        ]
        for i, (reports, expected) in enumerate(cases):
            with self.subTest(case=i):
                files = [self.write(f"case{i}-{h}.json", on_host(r, f"host{h}"))
                         for h, r in enumerate(reports)]
                done = self.merge(*files, "--json")
                self.assertEqual(done.returncode, 0 if expected.count("expected") == len(expected)
                                 else 1, done.stderr)
                self.assertEqual([h["bits"] for h in json.loads(done.stdout)["hosts"]], expected)

    def test_a_slow_host_is_flagged_below_the_ratio(self):
        median = self.reports[0]["summary"]["mflops"]["median"]
        hosts = []
        for i, factor in enumerate((1.0, 1.0, 0.5)):
            report = on_host(self.reports[0], f"host{i}")
            report["summary"]["mflops"]["median"] = median * factor
            hosts.append(self.write(f"rate{i}.json", report))
        done = self.merge(*hosts)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"\n2 .* 0\.50 +expected +slow\n")
        self.assertIn("; 1 slow (", done.stdout)
        relaxed = self.merge(*hosts, "--slow-below", "0.4")
        self.assertIn("; none slow", relaxed.stdout)

    def test_tools_plot_draws_a_bar_per_host_marked_by_its_verdict(self):
        from PIL import Image

        wrong = json.loads(json.dumps(self.reports[0]))
        for run in wrong["runs"]:
            run["residual_max"] *= 2
        files = [self.write(f"plot{i}.json", r) for i, r in enumerate(self.reports + [wrong])]
        fleet = self.merge(*files, "--json").stdout
        plot_fleet = runpy.run_path(str(TOOLS / "plot_fleet.py"))
        keys, hosts, medians = plot_fleet["fleet_points"](json.loads(fleet))
        self.assertEqual(keys, [(30, "classic")])
        self.assertEqual([verdict for _, verdict, _ in hosts][3], "wrong")
        self.assertEqual(medians[(30, "classic")],
                         json.loads(fleet)["context"]["medians"][0]["median_mflops"])
        picture = self.dir / "fleet.png"
        done = child_group.run([str(TOOLS / "plot"), "-o", str(picture)], input=fleet,
                               capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with Image.open(picture) as image:
            colours = image.convert("RGB").getcolors(maxcolors=1 << 20)
        self.assertGreater(len(colours), 20)

    def test_hosts_of_different_microcode_are_named_under_the_table(self):
        check = json.loads(child_group.run(
            ["taskset", "-c", str(min(os.sched_getaffinity(0))), BENCH, "--check", "--orders",
             "50", "--kernels", "reference", "--json"], capture_output=True, text=True,
            check=True).stdout)

        def with_microcode(name, revision):
            report = on_host(check, name)
            for cpu in report["cpus"]:
                cpu["microcode"] = revision
            return self.write(f"{name}.json", report)

        files = [with_microcode("node01", "0xa0011d1"), with_microcode("node02", "0xa0011d5"),
                 with_microcode("node03", "0xa0011d1")]
        done = self.merge(*files)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("\nmicrocode differs: 0xa0011d1 on node01, node03; 0xa0011d5 on node02\n",
                      done.stdout)
        fleet = json.loads(self.merge(*files, "--json").stdout)
        self.assertEqual([host["microcode"] for host in fleet["hosts"]],
                         [["0xa0011d1"], ["0xa0011d5"], ["0xa0011d1"]])
        self.assertTrue(fleet["context"]["microcode"].startswith("microcode differs: "))
        alike = self.merge(files[0], files[2])
        self.assertNotIn("microcode", alike.stdout)
        # Their metrics carry the revisions, each host's under its label.
        metrics = self.dir / "microcode.prom"
        done = self.merge(*files, "--metrics", str(metrics))
        self.assertEqual(done.returncode, 0, done.stderr)
        found = samples(metrics.read_text())
        self.assertEqual({host for host, _ in [(dict(l).get("host"), dict(l)["microcode"])
                                               for (n, l), _ in found.items()
                                               if n == "velnor_cpu_info"
                                               and dict(l)["microcode"] == "0xa0011d5"]},
                         {"node02"})
        # Reports of runs make no metrics: the merge refuses before it writes either file.
        metrics.write_text("# the last metrics\n")
        runs = self.write("runs.json", self.reports[0])
        refused = self.merge(files[0], runs, "--metrics", str(metrics))
        self.assertEqual((refused.returncode, refused.stdout), (2, ""))
        self.assertEqual(refused.stderr.count("\n"), 1, refused.stderr)
        self.assertIn("--metrics: ", refused.stderr)
        self.assertEqual(metrics.read_text(), "# the last metrics\n")

    def test_a_file_that_is_no_report_is_named_on_one_line_with_status_2(self):
        good = self.write("good.json", self.reports[0])
        negative = json.loads(json.dumps(self.reports[0]))
        negative["summary"]["mflops"]["median"] = -1.5
        linked = self.dir / "linked.json"
        linked.symlink_to("good.json")
        cases = {
            # (the file beside the good one, what its line says)
            "missing": (str(self.dir / "missing.json"), "No such file or directory"),
            "not JSON": (self.write("text.json", "Mflop/s: 1.0\n"), "not JSON (parse error at "),
            "empty": (self.write("empty.json", ""), "not JSON ("),
            "no context": (self.write("bare.json", {"order": 30}), "no \"context\""),
            "no runs": (self.write("noruns.json", {**self.reports[0], "runs": []}),
                        "a report has no runs"),
            "negative median": (self.write("negative.json", negative),
                                 "a report's median is negative"),
            "the same file": (good, f"the same report as {good}"),
            "a link to it": (str(linked), f"the same report as {good}"),
            "a copy of it": (self.write("copy.json", self.reports[0]),
                             f"the same report as {good}"),
        }
        for name, (path, said) in cases.items():
            with self.subTest(name):
                done = self.merge(good, path)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith(f"velnor-fleet: {path}: "), lines[0])
                self.assertIn(said, lines[0])
                self.assertNotIn("json.exception", lines[0])

    def test_its_own_options_are_told_in_velnor_benchs_words(self):
        good = self.write("words.json", self.reports[0])
        cases = {
            ("--merge",): "--merge needs a value",
            ("--merge", good, "--wait", "3"): "--merge and --wait cannot be given together",
            ("--save-reports", "d", "--merge", good): "--save-reports and --merge cannot be given "
                                                      "together",
            ("--merge", good, "--merge", good): "--merge given twice",
            ("--merge", good, "--json", "--json"): "--json given twice",
            ("--merge", good, "--json=yes"): "--json takes no value",
            ("--merge", good, "--slow-below"): "--slow-below needs a value",
            ("--merge", good, "--output", "--json"): "--output needs a value",
        }
        for arguments, said in cases.items():
            with self.subTest(arguments=arguments):
                done = child_group.run([FLEET, *arguments], capture_output=True, text=True)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stderr, f"velnor-fleet: {said}; see velnor-fleet --help\n")
        # The help names each value as velnor-bench's does, with its default and exclusions in
        # words, not in the option library's notation.
        shown = child_group.run([FLEET, "--help"], capture_output=True, text=True,
                                 env=Ranks(self.dir).environment)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        for notation in ("=0.9", "Excludes", "FILE ...", "REQUIRED"):
            self.assertNotIn(notation, shown.stdout)
        self.assertIn("\n  --merge FILE...     read these", shown.stdout)
        self.assertTrue(all(len(line) < 80 for line in shown.stdout.splitlines()), shown.stdout)

    def test_bytes_of_no_character_in_a_file_are_shown_escaped(self):
        path = self.dir / "bytes.json"
        path.write_bytes(b'{"order": \x9b[2J\xff}')
        done = child_group.run([FLEET, "--merge", str(path)], capture_output=True)
        self.assertEqual(done.returncode, 2)
        self.assertNotIn(b"\x9b", done.stderr)
        self.assertNotIn(b"\xff", done.stderr)
        self.assertIn(b"\\x9b", done.stderr)


if __name__ == "__main__":
    unittest.main()
