# SPDX-License-Identifier: Apache-2.0
"""Draws velnor-bench's JSON report as Mflop/s against the order, one line per solver.

Reads a single report ({"order": ..., "solver": ..., "runs": ..., "summary": ...,
"context": ...}) or a sweep ({"reports": [...], "context": ...}) from a file or standard input,
and writes an SVG or PNG: each solver's median with its min-max band, the machine and kernel set
in the caption, and dotted lines where the matrix outgrows each data cache. A check's or a
stress's report is drawn as a map of the machine's CPUs, and velnor-fleet's as its hosts.
"""

import argparse
import json
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import plot_fleet  # noqa: E402  (beside this file)
import plot_machine  # noqa: E402

FORMATS = {".svg": "svg", ".png": "png"}


class ReportError(Exception):
    """A report this tool cannot draw, with the reason in words."""


NOT_A_REPORT = "the input is not a velnor-bench JSON report"


def parse_document(text):
    """Returns the JSON document of a report's text; text that is not JSON is said in words."""
    try:
        return json.loads(text)
    except json.JSONDecodeError as error:
        where = "it is empty" if not text.strip() else (
            f"it is not JSON: {error.msg.lower()} at line {error.lineno}, column {error.colno}")
        raise ReportError(f"{NOT_A_REPORT} ({where})") from None


def reports_and_context(document):
    """Returns the list of per-order reports and the context of a single or sweep report."""
    if not isinstance(document, dict):
        raise ReportError(f"{NOT_A_REPORT} (not a JSON object)")
    if "reports" in document:
        reports = document["reports"]
    elif "order" in document:
        reports = [document]
    else:
        raise ReportError(f"{NOT_A_REPORT} (no 'reports' or 'order')")
    if not isinstance(reports, list) or not reports:
        raise ReportError("the report holds no orders")
    context = document.get("context", {})
    if not isinstance(context, dict):
        raise ReportError("the report's context is not a JSON object")
    return reports, context


def _number(value):
    """Returns a figure as a float; the runner writes infinities and NaN as null."""
    return math.nan if value is None else float(value)


def series_by_solver(reports):
    """Returns {solver: [(order, min, median, max, singular), ...]} of Mflop/s, by increasing
    order; singular says whether a run met a zero pivot, which makes its rate read too high."""
    series = {}
    for report in reports:
        try:
            mflops = report["summary"]["mflops"]
            point = (
                int(report["order"]),
                _number(mflops["min"]),
                _number(mflops["median"]),
                _number(mflops["max"]),
                any(run.get("singular", False) for run in report.get("runs", [])),
            )
            solver = str(report["solver"])
        except (AttributeError, KeyError, TypeError, ValueError) as error:
            raise ReportError(f"a report lacks its order, solver or summary ({error})") from None
        series.setdefault(solver, []).append(point)
    for points in series.values():
        points.sort(key=lambda point: point[0])
    return series


def machine_limit_by_solver(reports):
    """Returns {solver: [(order, limit), ...]} by increasing order, the limit being the smaller of
    the two the runner measured around the point's runs (--limit); empty when no report has one."""
    limits = {}
    for report in reports:
        limit = report.get("limit")
        if not isinstance(limit, dict):
            continue
        try:
            smaller = min(_number(limit["before"]["mflops"]), _number(limit["after"]["mflops"]))
        except (KeyError, TypeError, ValueError) as error:
            raise ReportError(f"a report's limit lacks its figures ({error})") from None
        limits.setdefault(str(report.get("solver")), []).append((int(report["order"]), smaller))
    for points in limits.values():
        points.sort(key=lambda point: point[0])
    return limits


def draw_machine_limit(axes, machine_limits):
    """A dashed line through each solver's limit, in the colour of its median line: what the
    CPUs its runs used could do at most, measured beside them."""
    colours = {line.get_label(): line.get_color() for line in axes.get_lines()}
    for solver, points in machine_limits.items():
        colour = next((c for label, c in colours.items() if label.startswith(f"{solver},")
                       or label.startswith(f"{solver} ")), None)
        axes.plot([p[0] for p in points], [p[1] for p in points], linestyle="--", linewidth=1,
                  color=colour, label=f"{solver}: the CPUs' limit (register-only)")


def threads_by_solver(reports):
    """Returns {solver: [thread counts]} of the reports, sorted; a report without the field ran
    on one thread."""
    threads = {}
    for report in reports:
        count = report.get("threads", 1)
        counts = threads.setdefault(str(report.get("solver")), [])
        if count not in counts:
            counts.append(count)
    return {solver: sorted(counts) for solver, counts in threads.items()}


def _threads_text(counts):
    return "/".join(str(count) for count in counts) + (" thread" if counts == [1] else " threads")


def series_label(solver, threads):
    """The legend's name of a solver's line: its thread counts beside it."""
    counts = threads.get(solver)
    return f"{solver}, {_threads_text(counts)} (median)" if counts else f"{solver} (median)"


def runs_per_point(reports):
    """Returns the number of timed runs behind each point, or None when they differ."""
    counts = {len(report.get("runs", [])) for report in reports}
    return counts.pop() if len(counts) == 1 else None


def caption(context, runs, threads=None):
    """Returns the caption: the machine, the kernel set, the solvers' threads and how the points
    were measured."""
    machine = context.get("processor") or "unknown processor"
    if context.get("host_name"):
        machine += f" ({context['host_name']})"
    parts = [machine, f"kernels {context.get('kernels', 'unknown')}"]
    if threads:
        parts.append(", ".join(f"{solver} on {_threads_text(counts)}"
                               for solver, counts in threads.items()))
    measured = f"median of {runs} runs per point" if runs else "median per point"
    warmup = context.get("warmup")
    if warmup:
        measured += f" after {warmup} warm-up run{'s' if warmup > 1 else ''}"
    parts.append(measured)
    if context.get("date"):
        parts.append(context["date"][:10])
    return " · ".join(parts)


def cache_limits(context):
    """Returns (order, label) where the matrix's 8 n (n + 1) bytes fill each data cache."""
    limits = []
    for cache in context.get("caches", []):
        if cache.get("type") == "Instruction" or not cache.get("size"):
            continue
        size = int(cache["size"])
        order = (math.sqrt(1 + 4 * size / 8) - 1) / 2
        label = f"L{cache.get('level', '?')} {size // 1024} KiB"
        if size >= 1024 * 1024:
            label = f"L{cache.get('level', '?')} {size // (1024 * 1024)} MiB"
        limits.append((order, label))
    return limits


def _broken_at_singular(points, index):
    """The figure at index of each point, NaN at singular points, so that lines and bands break
    there: a singular system's rate counts skipped work and would draw a false peak."""
    return [math.nan if point[4] else point[index] for point in points]


def draw_series(axes, series, threads):
    """A line through each solver's medians with its min-max band, broken at singular points,
    which are marked with a cross at their median."""
    marked_singular = False
    for solver, points in series.items():  # in the order of the command's --solver
        x = [point[0] for point in points]
        low, median, high = (_broken_at_singular(points, i) for i in (1, 2, 3))
        (line,) = axes.plot(x, median, marker="o", markersize=3,
                            label=series_label(solver, threads))
        if len(points) == 1:  # a band needs two orders: show the one order's spread as a bar
            axes.errorbar(x, median, yerr=[[median[0] - low[0]], [high[0] - median[0]]],
                          color=line.get_color(), capsize=4, linestyle="none")
        else:
            axes.fill_between(x, low, high, color=line.get_color(), alpha=0.25, linewidth=0)
        singular = [(point[0], point[2]) for point in points if point[4]]
        if singular:
            axes.plot(*zip(*singular), linestyle="none", marker="x", markersize=8,
                      color=line.get_color(), markeredgecolor="black",
                      label="singular system (rate overstated)" if not marked_singular else None)
            marked_singular = True


def draw_cache_limits(axes, limits, orders):
    """A dotted line at each cache limit inside the orders drawn, labelled at the bottom."""
    for order, label in limits:
        if min(orders) < order < max(orders):
            axes.axvline(order, color="grey", linestyle=":", linewidth=1)
            axes.annotate(label, (order, 0), xytext=(3, 3), textcoords="offset points",
                          color="grey", fontsize=8)


def set_order_axis(axes, orders):
    """Ticks at the orders themselves when there are few of them (one order would otherwise get
    fractional ticks around it), the usual whole-number ticks otherwise."""
    from matplotlib.ticker import MaxNLocator

    distinct = sorted(set(orders))
    if len(distinct) == 1:
        axes.set_xlim(distinct[0] - max(1, distinct[0] / 2), distinct[0] + max(1, distinct[0] / 2))
    if len(distinct) <= 8:
        axes.set_xticks(distinct)
    else:
        axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.set_xlabel("order of the system")


def chart(series, text, limits, threads=None, machine_limits=None):
    """Returns the figure of the series. Each layer is a function of the axes, so that another
    (a limit line, a fleet's hosts) adds one."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(10, 5), layout="constrained")
    orders = [point[0] for points in series.values() for point in points]
    draw_series(axes, series, threads or {})
    if machine_limits:
        draw_machine_limit(axes, machine_limits)
    draw_cache_limits(axes, limits, orders)
    set_order_axis(axes, orders)
    axes.set_ylabel("Mflop/s (band: min to max)")
    axes.set_title("velnor-bench: Mflop/s against the order")
    axes.set_ylim(bottom=0)
    axes.grid(True, alpha=0.3)
    # Outside the axes, so that it hides no point, band or cache label.
    axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1), borderaxespad=0, fontsize=9)
    figure.text(0.5, 0.005, text, ha="center", va="bottom", fontsize=8)
    figure.get_layout_engine().set(h_pad=0.25)
    return figure


def draw(series, text, limits, output, threads=None, machine_limits=None):
    """Draws the series into the output file, its format taken from the file's suffix."""
    import matplotlib.pyplot as plt

    figure = chart(series, text, limits, threads, machine_limits)
    # No date in the file, so that the same report draws the same file.
    metadata = {"Date": None} if output.suffix == ".svg" else {}
    figure.savefig(output, format=FORMATS[output.suffix], metadata=metadata)
    plt.close(figure)


class OneLineParser(argparse.ArgumentParser):
    """An argument parser whose usage errors are one line, as every other error of the tool."""

    def error(self, message):
        self.exit(2, f"{self.prog}: {message}; see {self.prog} --help\n")


def main(argv):
    parser = OneLineParser(prog="tools/plot", description=__doc__.splitlines()[0])
    parser.add_argument("report", nargs="?", help="the runner's JSON report (default: stdin)")
    parser.add_argument("-o", "--output", required=True, type=Path,
                        help="the picture to write: a .svg or .png file")
    args = parser.parse_args(argv)
    if args.output.suffix not in FORMATS:
        parser.error(f"the output '{args.output}' must end in .svg or .png")
    try:
        text = Path(args.report).read_text() if args.report else sys.stdin.read()
        document = parse_document(text)
        if plot_fleet.is_fleet_report(document):  # velnor-fleet's: its hosts
            if plot_fleet.is_check_fleet(document):
                plot_fleet.draw_fleet_grid(document, args.output)
            else:
                plot_fleet.draw_fleet(document, args.output)
            return 0
        if plot_machine.is_check_report(document):  # a check's: a map of the CPUs
            plot_machine.draw_machine(document, args.output)
            return 0
        reports, context = reports_and_context(document)
        series = series_by_solver(reports)
        threads = threads_by_solver(reports)
        try:
            text = caption(context, runs_per_point(reports), threads)
            limits = cache_limits(context)
        except (AttributeError, KeyError, TypeError, ValueError) as error:
            raise ReportError(f"the report's context is malformed ({error})") from None
        draw(series, text, limits, args.output, threads, machine_limit_by_solver(reports))
    except (OSError, ValueError, ReportError) as error:
        print(f"tools/plot: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
