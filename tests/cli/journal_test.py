# SPDX-License-Identifier: Apache-2.0
"""The check's report in the journal, as `journalctl -p err` lists it: a systemd-journald of the
test's own, in a mount namespace of its own (its sockets and files on tmpfs, none of the
machine's journal touched), reads the runner's stderr and stdout as a unit's, and each fault is
exactly one entry at error with its fields; a run whose output goes elsewhere sends nothing."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

BENCH = os.environ["VELNOR_BENCH_WITH_TEST_SETS"]
JOURNALD = "/lib/systemd/systemd-journald"
CPUS = sorted(os.sched_getaffinity(0))[:2]
VICTIM = CPUS[-1]
CHECK = ["taskset", "-c", ",".join(map(str, CPUS)), BENCH, "--check", "--orders", "50"]

# Each case is run as a unit runs it: stdout and stderr the journal's stream, JOURNAL_STREAM
# naming it; "elsewhere" has its output in files and a JOURNAL_STREAM of another file, as a
# program started from a unit's shell with its output redirected has.
CASES = {
    "passing": ({}, ["--kernels", "reference"]),
    "mismatch": ({"VELNOR_TEST_FAULT": f"cpu={VICTIM},row=5,column=7,bit=12"},
                 ["--kernels", "faulty"]),
    "crash": ({"VELNOR_TEST_CRASH_CPU": str(VICTIM)}, ["--kernels", "crashing", "--solver",
                                                      "classic"]),
}
ELSEWHERE = CASES["mismatch"]

INSIDE = r"""
set -eu
work=$1
shift
mount -t tmpfs tmpfs /run/systemd
mount -t tmpfs tmpfs /run/log
if [ -d /var/log/journal ]; then mount -t tmpfs tmpfs /var/log/journal; fi
mkdir -p /run/systemd/journal
printf '[Journal]\nStorage=volatile\nReadKMsg=no\nForwardToSyslog=no\nForwardToKMsg=no\nForwardToConsole=no\nForwardToWall=no\nAudit=no\nRateLimitBurst=0\n' > "$work/journald.conf"
mount --bind "$work/journald.conf" /etc/systemd/journald.conf
/lib/systemd/systemd-journald 2>"$work/journald.log" &
journald=$!
trap 'kill $journald 2>/dev/null || true; wait $journald 2>/dev/null || true' EXIT
i=0
until [ -S /run/systemd/journal/stdout ] && [ -S /run/systemd/journal/socket ]; do
  i=$((i + 1)); [ $i -le 100 ] || { echo "journald did not start" >&2; exit 1; }
  sleep 0.05
done
for case in $CASES; do
  systemd-cat -t velnor-check --level-prefix=true sh -c '
    export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2)
    echo $$ > "$1/$2.pid"
    . "$1/$2.env"
    shift 2
    exec "$@"' sh "$work" "$case" "$@" $(cat "$work/$case.args") || true
done
sh -c 'work=$1; shift; echo $$ > "$work/elsewhere.pid"; . "$work/elsewhere.env"
       export JOURNAL_STREAM=1:1
       exec "$@" >"$work/elsewhere.out" 2>"$work/elsewhere.err"' \
  sh "$work" "$@" $(cat "$work/elsewhere.args") || echo $? > "$work/elsewhere.status"
journalctl --sync 2>/dev/null || true
journalctl -D /run/log/journal -o json --no-pager > "$work/all.json"
journalctl -D /run/log/journal -o json --no-pager -p err > "$work/errors.json"
journalctl -D /run/log/journal --no-pager -p err > "$work/errors.txt"
"""


class JournalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not shutil.which("unshare") or not Path(JOURNALD).exists():
            raise unittest.SkipTest("needs root, unshare and systemd-journald")
        work = Path(tempfile.mkdtemp())
        cls.work = work
        for case, (environment, arguments) in [*CASES.items(), ("elsewhere", ELSEWHERE)]:
            (work / f"{case}.env").write_text(
                "".join(f"export {name}={value}\n" for name, value in environment.items()))
            (work / f"{case}.args").write_text(" ".join(arguments))
        (work / "inside.sh").write_text(INSIDE)
        done = child_group.run(
            ["unshare", "--mount", "--propagation", "private", "sh", str(work / "inside.sh"),
             str(work), *CHECK], capture_output=True, text=True, timeout=240,
            env=dict(os.environ, CASES=" ".join(CASES)))
        if done.returncode != 0:
            log = (work / "journald.log").read_text() if (work / "journald.log").exists() else ""
            shutil.rmtree(work)
            raise AssertionError(f"{done.stderr}\n{log}")
        cls.entries = [json.loads(line) for line in (work / "all.json").read_text().splitlines()]
        cls.errors = [json.loads(line)
                      for line in (work / "errors.json").read_text().splitlines()]

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("VELNOR_KEEP_JOURNAL"):
            print(f"journal test's files kept in {cls.work}")
            return
        shutil.rmtree(cls.work)

    def of(self, case, entries=None):
        """The entries of one case's process, stream lines and structured entries alike."""
        pid = (self.work / f"{case}.pid").read_text().strip()
        return [e for e in (self.entries if entries is None else entries) if e.get("_PID") == pid]

    def test_a_passing_check_is_information_and_its_verdict_a_notice(self):
        entries = self.of("passing")
        lines = [(int(e["PRIORITY"]), e["MESSAGE"]) for e in entries]
        self.assertTrue(lines and all(p >= 4 for p, _ in lines), lines)
        self.assertEqual(lines[-1][0], 5, lines)
        self.assertTrue(lines[-1][1].endswith(": every result has the expected bits"), lines)
        self.assertIn((6, "  CPU  core  package  node      solves  mismatches  median Mflop/s  "
                          "relative  work/s"), lines)
        self.assertEqual(self.of("passing", self.errors), [])

    def test_each_mismatch_is_one_entry_at_error_with_its_fields_and_the_verdict_too(self):
        errors = self.of("mismatch", self.errors)
        structured = [e for e in errors if "VELNOR_CPU" in e]
        # Order 50 by the faulty set, classic and blocked, on the victim's own worker.
        self.assertEqual(len(structured), 2, errors)
        for entry in structured:
            self.assertEqual(entry["PRIORITY"], "3")
            self.assertEqual(entry["VELNOR_CPU"], str(VICTIM))
            self.assertTrue(entry["MESSAGE"].startswith(f"mismatch: CPU {VICTIM} (core "), entry)
            for field, expected in [("VELNOR_MODE", "check"), ("VELNOR_KERNELS", "faulty"),
                                    ("VELNOR_ORDER", "50"), ("VELNOR_THREADS", "1"),
                                    ("VELNOR_PART", "factor"), ("VELNOR_ROW", "5"),
                                    ("VELNOR_COLUMN", "7"),
                                    ("VELNOR_DIFFERING_BITS", "0x0000000000001000"),
                                    ("VELNOR_DIFFERING_BIT_COUNT", "1")]:
                self.assertEqual(entry.get(field), expected, field)
            for field in ("VELNOR_CORE", "VELNOR_PACKAGE", "VELNOR_EXPECTED", "VELNOR_COMPUTED",
                          "MESSAGE_ID", "VELNOR_TIME"):
                self.assertIn(field, entry)
        self.assertEqual(sorted(e["VELNOR_SOLVER"] for e in structured), ["blocked", "classic"])
        # Beside them only the verdict, once: the report's own mismatch lines are information.
        others = [e["MESSAGE"] for e in errors if "VELNOR_CPU" not in e]
        self.assertEqual(len(others), 1, (self.work / "errors.txt").read_text())
        self.assertRegex(others[0], rf"^CPU {VICTIM} \(core \d+\): 2 of \d+ results differ$")
        report_lines = [e for e in self.of("mismatch") if "VELNOR_CPU" not in e
                        and e["MESSAGE"].startswith("mismatch: ")]
        self.assertEqual([e["PRIORITY"] for e in report_lines], ["6", "6"])

    def test_a_failed_cpu_is_one_entry_at_error(self):
        errors = self.of("crash", self.errors)
        failures = [e for e in errors if "VELNOR_FAILURE" in e]
        self.assertEqual(len(failures), 1, errors)
        self.assertEqual(failures[0]["VELNOR_CPU"], str(VICTIM))
        self.assertEqual(failures[0]["VELNOR_FAILURE"], "died by SIGSEGV")
        self.assertTrue(failures[0]["MESSAGE"].startswith(f"failed: CPU {VICTIM} (core "))
        self.assertEqual(len(errors), 2, errors)  # and the verdict

    def test_output_sent_elsewhere_is_as_without_the_journal(self):
        self.assertEqual(self.of("elsewhere"), [])
        self.assertEqual((self.work / "elsewhere.status").read_text().strip(), "1")
        out = (self.work / "elsewhere.out").read_text()
        err = (self.work / "elsewhere.err").read_text()
        for text in (out, err):
            self.assertNotRegex(text, r"(^|\n)<\d>")
        self.assertIn(f"\nmismatch: CPU {VICTIM} (core ", out)


if __name__ == "__main__":
    unittest.main()
