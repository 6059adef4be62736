# SPDX-License-Identifier: Apache-2.0
"""tools/compare on small fixture reports: the verdicts follow the runs, the medians and ratio
are the runs', too few runs are said, and so are orders that only one report holds."""

import json
import runpy
import subprocess
import sys
import tempfile
import types
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

TOOLS = Path(__file__).resolve().parents[2] / "tools"

# The tool's functions, loaded without running its command line.
compare = types.SimpleNamespace(**runpy.run_path(str(TOOLS / "compare.py"), run_name="compare"))


def report(order, solver, times, threads=1):
    """A report of one order as the runner writes it, with the given runs' times."""
    operations = 2 * order**3 / 3 + 2 * order**2
    runs = [{"time": t, "mflops": round(operations / t / 1e6, 3), "singular": False}
            for t in times]
    return {"order": order, "solver": solver, "threads": threads, "runs": runs}


def sweep(*reports):
    return {"reports": list(reports), "context": {"processor": "Test CPU", "kernels": "avx2"}}


# Eight runs each: times of one spread, and the same shifted well beyond it.
BASE = [1.00, 1.02, 0.98, 1.05, 0.97, 1.01, 1.03, 0.99]
SHIFTED = [t * 0.8 for t in BASE]


class CompareTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def run_compare(self, a, b, *extra):
        """Runs tools/compare on the two reports, in this process unless extra arguments or a
        text that is not a report need the command line's handling."""
        if not extra and not isinstance(b, str):
            text = compare.compare(("a.json", "b.json"), (a, b), 0.05)
            return subprocess.CompletedProcess([], 0, text, "")
        paths = []
        for name, document in (("a.json", a), ("b.json", b)):
            path = Path(self.scratch.name) / name
            path.write_text(document if isinstance(document, str) else json.dumps(document))
            paths.append(str(path))
        return child_group.run([str(TOOLS / "compare"), *paths, *extra], capture_output=True,
                               text=True)

    def rows(self, done):
        """{(order, solver): (fields...)} of the table's rows."""
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        start = next(i for i, line in enumerate(lines) if line.lstrip().startswith("order"))
        table = {}
        for line in lines[start + 1:]:
            if not line.strip():
                break
            fields = line.split()
            table[(int(fields[0]), fields[1])] = fields[2:]
        return table

    def test_the_verdict_follows_the_runs(self):
        # (runs of A, runs of B, verdict): the same runs in another order, B faster, B slower.
        cases = [
            (BASE, list(reversed(BASE)), "unclear"),
            (BASE, SHIFTED, "faster"),
            (SHIFTED, BASE, "slower"),
        ]
        for times_a, times_b, verdict in cases:
            with self.subTest(verdict=verdict):
                done = self.run_compare(sweep(report(100, "classic", times_a)),
                                        sweep(report(100, "classic", times_b)))
                runs_a, runs_b, median_a, median_b, ratio, p_value, word = \
                    self.rows(done)[(100, "classic")]
                self.assertEqual(word, verdict)
                self.assertEqual((runs_a, runs_b), ("8", "8"))
                self.assertEqual(float(p_value) < 0.05, verdict != "unclear")
                mflops = [sorted(r["mflops"] for r in report(100, "s", t)["runs"])
                          for t in (times_a, times_b)]
                medians = [(m[3] + m[4]) / 2 for m in mflops]
                self.assertAlmostEqual(float(median_a), medians[0], places=2)
                self.assertAlmostEqual(float(median_b), medians[1], places=2)
                self.assertAlmostEqual(float(ratio), medians[1] / medians[0], places=3)
                self.assertIn(f"{verdict}: ", done.stdout)

    def test_too_few_runs_are_said_instead_of_a_p_value(self):
        # Three runs a side can never differ at 0.05 (the smallest p is 2/20), four can.
        done = self.run_compare(sweep(report(50, "classic", BASE[:3])),
                                sweep(report(50, "classic", SHIFTED[:3])))
        self.assertEqual(self.rows(done)[(50, "classic")][-2:], ["-", "too-few"])
        self.assertIn("at least 4 runs", done.stdout)
        done = self.run_compare(sweep(report(50, "classic", BASE[:4])),
                                sweep(report(50, "classic", SHIFTED[:4])))
        self.assertEqual(self.rows(done)[(50, "classic")][-1], "faster")

    def test_orders_and_solvers_in_one_report_only_are_said(self):
        a = sweep(report(100, "classic", BASE), report(200, "classic", BASE),
                  report(200, "blocked", BASE))
        b = sweep(report(100, "classic", BASE), report(300, "classic", BASE))
        done = self.run_compare(a, b)
        self.assertEqual(list(self.rows(done)), [(100, "classic")])
        self.assertIn("a.json, not compared: 200 classic, 200 blocked.", done.stdout)
        self.assertIn("b.json, not compared: 300 classic.", done.stdout)

        disjoint = self.run_compare(sweep(report(100, "classic", BASE)),
                                    json.dumps(sweep(report(200, "classic", BASE))))
        self.assertEqual(disjoint.returncode, 1)
        self.assertEqual(disjoint.stderr, "tools/compare: the two reports share no order and "
                         "solver\n")

    def test_a_context_of_nulls_or_odd_values_is_described_not_a_crash(self):
        odd = sweep(report(100, "classic", BASE))
        odd["context"] = {"processor": None, "kernels": None, "host_name": ["a"], "date": 5}
        done = self.run_compare(sweep(report(100, "classic", BASE)), odd)
        self.assertIn("B b.json: unknown processor (['a']), kernels unknown, 5\n", done.stdout)
        self.assertIn((100, "classic"), self.rows(done))

    def test_what_it_cannot_compare_gets_one_line_and_a_failure(self):
        good = sweep(report(100, "classic", BASE))
        cases = [("not json", 1, "b.json: the input is not a velnor-bench JSON report"),
                 ('{"runs": []}', 1, "b.json: the input is not a velnor-bench JSON report"),
                 ('{"order": 5, "solver": "classic", "runs": []}', 1, "holds no runs")]
        for text, status, part in cases:
            with self.subTest(text=text):
                done = self.run_compare(good, text)
                self.assertEqual(done.returncode, status)
                self.assertIn(part, done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertEqual(done.stdout, "")
        done = self.run_compare(good, good, "--alpha", "1.5")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)


if __name__ == "__main__":
    unittest.main()
