# SPDX-License-Identifier: Apache-2.0
"""tools/plot on check reports: a real check of 2 CPUs and a synthetic machine of 256 draw as
maps in which every CPU sits in its core, NUMA node and package, in its verdict's colour; a
fleet's check draws as a grid of hosts, the CPU that went wrong on the host that has it."""

import contextlib
import copy
import io
import json
import os
import runpy
import subprocess
import sys
import tempfile
import types
import unittest
from pathlib import Path

import matplotlib
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402 (after choosing the backend)

TOOLS = Path(__file__).resolve().parents[2] / "tools"
BENCH = os.environ["VELNOR_BENCH"]
BENCH_WITH_TEST_SETS = os.environ["VELNOR_BENCH_WITH_TEST_SETS"]
FLEET = os.environ.get("VELNOR_FLEET")  # built only where MPI is found

machine = types.SimpleNamespace(**runpy.run_path(str(TOOLS / "plot_machine.py"),
                                                 run_name="plot_machine"))
plot = types.SimpleNamespace(**runpy.run_path(str(TOOLS / "plot.py"), run_name="plot"))


def two_cpus():
    return ",".join(str(cpu) for cpu in sorted(os.sched_getaffinity(0))[:2])


def check_json(program, *args, env=None, status=0):
    done = child_group.run(["taskset", "-c", two_cpus(), program, "--check", "--orders", "50,100",
                           *args, "--json"], capture_output=True, text=True, timeout=300, env=env)
    assert done.returncode == status, done.stderr
    return done.stdout


def synthetic_machine(real):
    """256 CPUs from a real report's first CPU: 2 packages of 4 NUMA nodes of 16 cores of 2
    threads; CPU 77 computes wrongly, CPU 201 fails, CPU 200 is slow, and the second package's
    last NUMA nodes run other microcode."""
    document = copy.deepcopy(real)
    template = document["cpus"][0]
    cpus = []
    for n in range(256):
        record = copy.deepcopy(template)
        record.update(cpu=n, package=n // 128, numa_node=n // 32, core=n // 2, thread=n % 2,
                      family=26, model=2, stepping=1,
                      microcode="0x1000066" if n >= 192 else "0x1000065",
                      relative_rate=1.0 + (n % 7 - 3) / 50, slow=False)
        cpus.append(record)
    cpus[77].update(mismatches=3, passed=False)
    cpus[200].update(relative_rate=0.7, slow=True)
    cpus[201].update(passed=False, failure={"kind": "signal", "signal": 11,
                                            "signal_name": "SIGSEGV", "text": "died by SIGSEGV"})
    document.update(cpus=cpus, verdict="fail", verdict_line="CPU 77 (core 38): 3 of 20 results "
                    "differ; CPU 201 (core 100): the worker died by SIGSEGV after 4 solves")
    return document


def drawn_colours(figure):
    """The fill colours of what the figure's first axes (the map or the grid) holds, in 8 bits."""
    return {tuple(round(255 * c) for c in patch.get_facecolor()[:3])
            for patch in figure.axes[0].patches}


def colour(verdict):
    return tuple(round(255 * c) for c in machine.shade(verdict, None))


def run_plot(document, output):
    return child_group.run([str(TOOLS / "plot"), "-o", str(output)], input=json.dumps(document),
                           capture_output=True, text=True)


def plot_in_process(document, output):
    """Returns tools/plot's status and stderr, run without a process of its own."""
    report = output.with_suffix(".json")
    report.write_text(json.dumps(document))
    errors = io.StringIO()
    with contextlib.redirect_stderr(errors):
        status = plot.main([str(report), "-o", str(output)])
    return status, errors.getvalue()


class MachineMapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.real = json.loads(check_json(BENCH))
        cls.big = synthetic_machine(cls.real)
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_reports_of_2_and_256_cpus_draw_maps_with_each_verdicts_colour(self):
        for name, document, wrong in (("two", self.real, False), ("many", self.big, True)):
            with self.subTest(report=name):
                for suffix in (".png", ".svg"):
                    done = run_plot(document, self.dir / f"{name}{suffix}")
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                with Image.open(self.dir / f"{name}.png") as image:
                    self.assertGreater(image.width, 400)
                child_group.run(["rsvg-convert", "-o", str(self.dir / f"{name}-svg.png"),
                                str(self.dir / f"{name}.svg")], check=True)
                # A passing CPU's square is a shade of blue, never the full red or black.
                figure = machine.machine_figure(document)
                self.addCleanup(plt.close, figure)
                drawn = drawn_colours(figure)
                self.assertIn(colour("expected"), drawn)  # the run on all CPUs together
                self.assertEqual(colour("different") in drawn, wrong)
                self.assertEqual(colour("failed") in drawn, wrong)

    def test_every_cpu_sits_once_in_its_core_node_and_package(self):
        for document in (self.real, self.big):
            boxes, (width, height) = machine.layout(machine.machine_tree(document["cpus"]))
            cpus = [box for box in boxes if box.kind == "cpu"]
            self.assertEqual(sorted(int(b.label) for b in cpus),
                             sorted(r["cpu"] for r in document["cpus"]))

            def holder(box, kind):
                inside = [b for b in boxes if b.kind == kind and b.x <= box.x and b.y <= box.y
                          and box.x + box.width <= b.x + b.width
                          and box.y + box.height <= b.y + b.height]
                self.assertEqual(len(inside), 1, (box, kind))
                return inside[0]

            for box in cpus:
                record = box.record
                self.assertEqual(holder(box, "core").label, f"core {record['core']}")
                node = record.get("numa_node")
                self.assertEqual(holder(box, "node").label,
                                 f"NUMA node {'?' if node is None else node}")
                self.assertEqual(holder(box, "package").label, f"package {record['package']}")
                self.assertLessEqual(box.x + box.width, width)
                self.assertLessEqual(box.y + box.height, height)
        # Two threads of a core sit side by side in it, by their thread number.
        core_38 = [b for b in boxes if b.kind == "cpu" and b.record["core"] == 38]
        self.assertEqual([b.label for b in sorted(core_38, key=lambda b: b.x)], ["76", "77"])

    def test_without_topology_fields_each_cpu_is_its_own_core_in_unknown_places(self):
        bare = [{"cpu": n, "solves": 4, "mismatches": 0} for n in (3, 1)]
        tree = machine.machine_tree(bare)
        self.assertEqual([(p, [(n, [(c, [r["cpu"] for r in t]) for c, t in cores])
                               for n, cores in nodes]) for p, nodes in tree],
                         [(None, [(None, [(None, [1]), (None, [3])])])])
        self.assertEqual(plot_in_process({"mode": "stress", "cpus": bare}, self.dir / "bare.png"),
                         (0, ""))

    def test_the_shade_pales_with_the_rate_and_only_the_verdict_colours(self):
        def lightness(rate):
            return sum(machine.shade("expected", rate))
        self.assertLess(lightness(1.2), lightness(1.0))
        self.assertLess(lightness(1.0), lightness(0.8))
        self.assertLess(lightness(0.8), lightness(0.5))
        self.assertEqual(lightness(2.0), lightness(1.2))
        self.assertEqual(lightness(0.1), lightness(0.5))
        cases = [({"mismatches": 0, "passed": True, "failure": None}, "expected"),
                 ({"mismatches": 2, "passed": False, "failure": None}, "different"),
                 ({"mismatches": 0, "passed": False, "failure": {"kind": "hung"}}, "failed"),
                 ({"mismatches": 5, "passed": False, "failure": {"kind": "hung"}}, "failed")]
        for record, verdict in cases:
            self.assertEqual(machine.verdict_of(record), verdict, record)

    def test_the_summary_gives_the_verdict_the_slow_cpus_and_differing_microcode(self):
        lines = machine.summary_lines(self.big)
        self.assertIn(self.big["verdict_line"], lines)
        self.assertIn("slow (below 0.8 × the median CPU's rate): CPUs 200", lines)
        self.assertIn("family 26 · model 2 · stepping 1 · microcode differs: 0x1000065 on CPUs "
                      "0-191; 0x1000066 on CPUs 192-255", lines)
        # A real report's identity as the runner wrote it; one without those fields says nothing.
        microcode = {cpu["microcode"] for cpu in self.real["cpus"]}
        if len(microcode) == 1 and None not in microcode:
            shown = f"microcode {microcode.pop()}"
            self.assertTrue(any(shown in line for line in machine.summary_lines(self.real)))
        bare = copy.deepcopy(self.real)
        for cpu in bare["cpus"]:
            for key in ("family", "model", "stepping", "microcode"):
                cpu.pop(key, None)
        self.assertFalse(any("microcode" in line for line in machine.summary_lines(bare)))

    def test_what_it_cannot_draw_gets_one_line_and_a_failure(self):
        for document in ({"mode": "check", "cpus": []}, {"mode": "check", "cpus": [7]},
                         {"mode": "check", "cpus": [{"core": 1}]},
                         {"mode": "check", "cpus": [{"cpu": 0, "relative_rate": "fast"}]}):
            status, errors = plot_in_process(document, self.dir / "bad.png")
            self.assertEqual(status, 1, document)
            self.assertTrue(errors.startswith("tools/plot: "), errors)
            self.assertEqual(errors.count("\n"), 1, errors)
            self.assertFalse((self.dir / "bad.png").exists())


@unittest.skipIf(FLEET is None, "velnor-fleet is not built here (no MPI)")
class FleetGridTest(unittest.TestCase):
    def test_a_fleets_check_is_a_grid_with_the_wrong_cpu_on_its_host(self):
        with tempfile.TemporaryDirectory() as scratch:
            good, bad = Path(scratch, "good.json"), Path(scratch, "bad.json")
            good.write_text(check_json(BENCH))
            cpu = sorted(os.sched_getaffinity(0))[1]
            bad.write_text(check_json(BENCH_WITH_TEST_SETS, "--kernels", "reference,faulty",
                                      status=1, env=dict(os.environ, VELNOR_TEST_FAULT=
                                                         f"cpu={cpu},row=5,column=7,bit=12")))
            merged = child_group.run([FLEET, "--merge", str(good), str(bad), "--json"],
                                     capture_output=True, text=True, timeout=120)
            fleet = json.loads(merged.stdout)
            plot_fleet = types.SimpleNamespace(**runpy.run_path(str(TOOLS / "plot_fleet.py")))
            self.assertTrue(plot_fleet.is_check_fleet(fleet))
            cells = plot_fleet.host_cells(fleet)
            self.assertEqual([(verdict, [machine.verdict_of(r) for r in cpus])
                              for _, verdict, _, cpus in cells],
                             [("expected", ["expected", "expected"]),
                              ("different", ["expected", "different"])])
            self.assertEqual(plot_in_process(fleet, Path(scratch, "fleet.png")), (0, ""))
            # The wrong host's header and its one wrong CPU, in the verdict's red.
            figure = plot_fleet.fleet_grid_figure(fleet)
            self.addCleanup(plt.close, figure)
            reds = [p for p in figure.axes[0].patches
                    if tuple(round(255 * c) for c in p.get_facecolor()[:3]) == colour("different")]
            self.assertEqual(len(reds), 2)
            self.assertNotIn(colour("failed"), drawn_colours(figure))


if __name__ == "__main__":
    unittest.main()
