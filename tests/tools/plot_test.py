# SPDX-License-Identifier: Apache-2.0
"""tools/plot on the runner's real reports: the pictures open in image readers, and the points
are the reports' figures."""

import json
import math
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

# The tool's functions, loaded without running its command line.
plot = types.SimpleNamespace(**runpy.run_path(str(TOOLS / "plot.py"), run_name="plot"))


def bench_json(*args):
    done = child_group.run([BENCH, *args, "--json"], capture_output=True, text=True, check=True)
    return done.stdout


def run_plot(report_text, output, *extra):
    return child_group.run([str(TOOLS / "plot"), "-o", str(output), *extra], input=report_text,
                           capture_output=True, text=True)


class PlotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # 256 is singular: its points are marked.
        cls.sweep = bench_json("--orders", "10,20:40:10,256,300", "--solver", "classic,blocked",
                               "--threads", "2", "--runs", "2", "--warmup", "1")
        cls.single = bench_json("--order", "30", "--runs", "2")
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def assert_drawn(self, png_path):
        with Image.open(png_path) as image:
            image.load()
            self.assertGreater(image.width, 400)
            self.assertGreater(image.height, 200)
            # A drawn chart has axes, lines, bands and text: many colours, not a blank page.
            colours = image.convert("RGB").getcolors(maxcolors=1 << 20)
            self.assertGreater(len(colours), 20)

    def test_sweep_and_single_reports_draw_pictures_that_readers_open(self):
        for name, report in (("sweep", self.sweep), ("single", self.single)):
            png = self.dir / f"{name}.png"
            svg = self.dir / f"{name}.svg"
            for output in (png, svg):
                done = run_plot(report, output)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "")
            self.assert_drawn(png)
            rendered = self.dir / f"{name}-svg.png"
            child_group.run(["rsvg-convert", "-o", str(rendered), str(svg)], check=True)
            self.assert_drawn(rendered)

    def test_the_points_are_the_reports_medians_and_spreads(self):
        document = json.loads(self.sweep)
        reports, context = plot.reports_and_context(document)
        series = plot.series_by_solver(reports)
        self.assertEqual(sorted(series), ["blocked", "classic"])
        for solver, points in series.items():
            self.assertEqual([p[0] for p in points], [10, 20, 30, 40, 256, 300])
            for order, low, median, high, singular in points:
                report = next(r for r in reports if r["order"] == order and r["solver"] == solver)
                mflops = report["summary"]["mflops"]
                self.assertEqual((low, median, high),
                                 (mflops["min"], mflops["median"], mflops["max"]))
                self.assertEqual(singular, order == 256)
        self.assertEqual(plot.runs_per_point(reports), 2)
        threads = plot.threads_by_solver(reports)
        self.assertEqual(threads, {"classic": [1], "blocked": [2]})
        text = plot.caption(context, 2, threads)
        for part in (context["processor"], f"kernels {context['kernels']}",
                     "classic on 1 thread, blocked on 2 threads",
                     "median of 2 runs per point after 1 warm-up run"):
            self.assertIn(part, text)

    def chart_of(self, report_text):
        reports, context = plot.reports_and_context(json.loads(report_text))
        threads = plot.threads_by_solver(reports)
        figure = plot.chart(plot.series_by_solver(reports), plot.caption(context, 2, threads),
                            plot.cache_limits(context), threads)
        self.addCleanup(plt.close, figure)
        figure.canvas.draw()
        return figure, figure.axes[0]

    def test_the_legend_names_each_solvers_threads_and_hides_nothing_drawn(self):
        figure, axes = self.chart_of(self.sweep)
        legend = axes.get_legend()
        self.assertEqual([t.get_text() for t in legend.get_texts()],
                         ["classic, 1 thread (median)", "singular system (rate overstated)",
                          "blocked, 2 threads (median)"])
        # Nothing the axes hold (points, bands, cache labels) lies under the legend.
        self.assertFalse(legend.get_window_extent().overlaps(axes.get_window_extent()))
        self.assertTrue(figure.bbox.contains(*legend.get_window_extent().corners()[3]))

    def test_a_measured_limit_is_a_dashed_line_through_the_smaller_of_its_two(self):
        report = bench_json("--orders", "20,30", "--solver", "classic,blocked", "--limit")
        reports, context = plot.reports_and_context(json.loads(report))
        machine_limits = plot.machine_limit_by_solver(reports)
        for solver in ("classic", "blocked"):
            want = [(r["order"], min(r["limit"]["before"]["mflops"], r["limit"]["after"]["mflops"]))
                    for r in reports if r["solver"] == solver]
            self.assertEqual(machine_limits[solver], want)
        threads = plot.threads_by_solver(reports)
        figure = plot.chart(plot.series_by_solver(reports), plot.caption(context, 1, threads),
                            plot.cache_limits(context), threads, machine_limits)
        self.addCleanup(plt.close, figure)
        lines = {line.get_label(): line for line in figure.axes[0].get_lines()}
        for solver in ("classic", "blocked"):
            line = lines[f"{solver}: the CPUs' limit (register-only)"]
            self.assertEqual(line.get_linestyle(), "--")
            self.assertEqual(list(zip(line.get_xdata(), line.get_ydata())), machine_limits[solver])
        # Without --limit there is no such line.
        self.assertEqual(plot.machine_limit_by_solver(json.loads(self.sweep)["reports"]), {})

    def test_singular_points_break_the_median_line_and_stay_marked(self):
        _, axes = self.chart_of(self.sweep)
        report = json.loads(self.sweep)["reports"]
        for solver in ("classic", "blocked"):
            line = next(l for l in axes.get_lines() if l.get_label().startswith(solver))
            by_order = dict(zip(line.get_xdata(), line.get_ydata()))
            self.assertTrue(math.isnan(by_order[256]), solver)
            self.assertFalse(any(math.isnan(by_order[o]) for o in (40, 300)), solver)
            median = next(r for r in report if r["order"] == 256 and r["solver"] == solver)[
                "summary"]["mflops"]["median"]
            crosses = [(x, y) for l in axes.get_lines() if l.get_marker() == "x"
                       for x, y in zip(l.get_xdata(), l.get_ydata())]
            self.assertIn((256, median), crosses)

    def test_one_order_gets_a_tick_at_that_order_alone(self):
        _, axes = self.chart_of(self.single)
        self.assertEqual(list(axes.get_xticks()), [30])
        low, high = axes.get_xlim()
        self.assertLess(low, 30)
        self.assertGreater(high, 30)

    def test_points_come_by_order_and_null_figures_are_gaps(self):
        def report(order, solver, median, singular=(False,)):
            spread = {"min": median, "median": median, "max": median}
            return {"order": order, "solver": solver,
                    "runs": [{"singular": s} for s in singular],
                    "summary": {"mflops": spread, "time": spread}}

        series = plot.series_by_solver([
            report(300, "classic", 3.0), report(100, "classic", None),
            report(256, "blocked", 2.0, singular=(False, True))])
        self.assertEqual(series["blocked"], [(256, 2.0, 2.0, 2.0, True)])
        self.assertEqual([p[0] for p in series["classic"]], [100, 300])
        self.assertEqual([p[4] for p in series["classic"]], [False, False])
        self.assertTrue(math.isnan(series["classic"][0][2]))

    def test_a_cache_limit_is_the_order_whose_matrix_fills_it(self):
        caches = [{"type": "Data", "level": 1, "size": 32768},
                  {"type": "Instruction", "level": 1, "size": 32768},
                  {"type": "Unified", "level": 2, "size": 524288}]
        limits = plot.cache_limits({"caches": caches})
        self.assertEqual([label for _, label in limits], ["L1 32 KiB", "L2 512 KiB"])
        for (order, _), cache in zip(limits, (caches[0], caches[2])):
            self.assertAlmostEqual(8 * order * (order + 1), cache["size"], places=6)

    def with_context(self, **fields):
        report = json.loads(self.single)
        report["context"].update(fields)
        return json.dumps(report)

    def test_a_context_without_its_processor_or_a_fleet_without_its_summary_still_draws(self):
        fleet = {"hosts": [{"host_name": "a", "rank": 0, "results": []}],
                 "context": {"medians": [], "summary": None}}
        for text in (self.with_context(processor=None), json.dumps(fleet)):
            done = run_plot(text, self.dir / "drawn.png")
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assert_drawn(self.dir / "drawn.png")

    def test_what_it_cannot_draw_gets_one_line_and_a_failure(self):
        cases = [
            ("not json", "out.png", "tools/plot: the input is not a velnor-bench JSON report"),
            ("", "out.png", "tools/plot: the input is not a velnor-bench JSON report (it is empty)"),
            ("[1, 2]", "out.png", "tools/plot: the input is not a velnor-bench JSON report"),
            ('{"runs": []}', "out.png", "tools/plot: the input is not a velnor-bench JSON report"),
            ('{"reports": []}', "out.png", "tools/plot: the report holds no orders"),
            ('{"reports": [{"order": 5}]}', "out.svg", "tools/plot: a report lacks its order"),
            ('{"order": 5, "solver": "classic", "summary": {"mflops": {"min": 1, "median": 2,'
             ' "max": 3}}, "context": null}',
             "out.svg", "tools/plot: the report's context is not a JSON object"),
            ('{"reports": [{"order": 5, "solver": "classic", "runs": [1], "summary": {"mflops":'
             ' {"min": 1, "median": 2, "max": 3}}}]}', "out.svg",
             "tools/plot: a report lacks its order"),
            (self.single, "out.jpg", "tools/plot: the output '"),
            (self.with_context(caches="L1"), "out.svg", "tools/plot: the report's context is "
             "malformed"),
            (self.with_context(date=20270104), "out.svg", "tools/plot: the report's context is "
             "malformed"),
            ('{"hosts": null}', "out.svg", "tools/plot: the fleet report lacks its hosts"),
            ('{"hosts": [{"results": 5}]}', "out.svg", "tools/plot: the fleet report lacks"),
        ]
        for text, name, start in cases:
            done = run_plot(text, self.dir / name)
            self.assertNotEqual(done.returncode, 0, name)
            self.assertTrue(done.stderr.startswith(start), done.stderr)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            self.assertFalse((self.dir / name).exists())
        unnamed = child_group.run([str(TOOLS / "plot")], input=self.single, capture_output=True,
                                  text=True)
        self.assertEqual(unnamed.returncode, 2)
        self.assertEqual(unnamed.stderr, "tools/plot: the following arguments are required: "
                         "-o/--output; see tools/plot --help\n")


if __name__ == "__main__":
    unittest.main()
