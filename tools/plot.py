"""Draws velnor-bench's JSON report as Mflop/s against the order, one line per solver.

Reads a single report ({"order": ..., "solver": ..., "runs": ..., "summary": ...,
"context": ...}) or a sweep ({"reports": [...], "context": ...}) from a file or standard input,
and writes an SVG or PNG: each solver's median with its min-max band, the machine and kernel set
in the caption, and dotted lines where the matrix outgrows each data cache.
"""

import argparse
import json
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import plot_fleet  # noqa: E402  (beside this file)

FORMATS = {".svg": "svg", ".png": "png"}


class ReportError(Exception):
    """A report this tool cannot draw, with the reason in words."""


def reports_and_context(document):
    """Returns the list of per-order reports and the context of a single or sweep report."""
    if not isinstance(document, dict):
        raise ReportError("the report is not a JSON object")
    if "reports" in document:
        reports = document["reports"]
    elif "order" in document:
        reports = [document]
    else:
        raise ReportError("the JSON is not a velnor-bench report (no 'reports' or 'order')")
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


def runs_per_point(reports):
    """Returns the number of timed runs behind each point, or None when they differ."""
    counts = {len(report.get("runs", [])) for report in reports}
    return counts.pop() if len(counts) == 1 else None


def caption(context, runs):
    """Returns the caption: the machine, the kernel set and how the points were measured."""
    machine = context.get("processor", "unknown processor")
    if context.get("host_name"):
        machine += f" ({context['host_name']})"
    parts = [machine, f"kernels {context.get('kernels', 'unknown')}"]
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


def draw(series, text, limits, output):
    """Draws the series into the output file, its format taken from the file's suffix."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(9, 5), layout="constrained")
    orders = [point[0] for points in series.values() for point in points]
    marked_singular = False
    for solver, points in series.items():  # in the order of the command's --solver
        x = [point[0] for point in points]
        low, median, high = ([point[i] for point in points] for i in (1, 2, 3))
        (line,) = axes.plot(x, median, marker="o", markersize=3, label=f"{solver} (median)")
        axes.fill_between(x, low, high, color=line.get_color(), alpha=0.25, linewidth=0)
        singular = [(point[0], point[2]) for point in points if point[4]]
        if singular:
            axes.plot(*zip(*singular), linestyle="none", marker="x", markersize=8, color="black",
                      label="singular system (rate overstated)" if not marked_singular else None)
            marked_singular = True
    for order, label in limits:
        if min(orders) < order < max(orders):
            axes.axvline(order, color="grey", linestyle=":", linewidth=1)
            axes.annotate(label, (order, 0), xytext=(3, 3), textcoords="offset points",
                          color="grey", fontsize=8)
    axes.set_xlabel("order of the system")
    axes.set_ylabel("Mflop/s (band: min to max)")
    axes.set_title("velnor-bench: Mflop/s against the order")
    axes.set_ylim(bottom=0)
    axes.grid(True, alpha=0.3)
    axes.legend(loc="lower right")
    figure.text(0.5, 0.005, text, ha="center", va="bottom", fontsize=8)
    figure.get_layout_engine().set(h_pad=0.25)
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
        document = json.loads(text)
        if plot_fleet.is_fleet_report(document):  # velnor-fleet's: a bar per host
            plot_fleet.draw_fleet(document, args.output)
            return 0
        reports, context = reports_and_context(document)
        series = series_by_solver(reports)
        draw(series, caption(context, runs_per_point(reports)), cache_limits(context), args.output)
    except (OSError, ValueError, ReportError) as error:
        print(f"tools/plot: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
