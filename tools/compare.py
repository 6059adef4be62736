# SPDX-License-Identifier: Apache-2.0
"""Compares two velnor-bench JSON reports, order by order and solver by solver.

For each order and solver in both reports: the median Mflop/s of each, their ratio (B / A), and
whether the runs differ by more than their spread explains: a two-sided Mann-Whitney U test on
the runs' times, which assumes nothing about their distribution. Timed runs of one order all do
the same work, so ranking their times ranks their rates.
"""

import argparse
import math
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from plot import ReportError, parse_document, reports_and_context  # noqa: E402

VERDICTS = {
    "faster": "B's runs are faster than A's by more than their spread explains",
    "slower": "B's runs are slower than A's by more than their spread explains",
    "unclear": "the difference, if any, is within what the runs' spread explains",
    "too-few": "too few runs for any difference to be shown at this level",
}


def runs_by_point(document):
    """Returns {(order, solver): {"times": [...], "mflops": [...], "threads": n}} of a report."""
    reports, context = reports_and_context(document)
    points = {}
    for report in reports:
        try:
            key = (int(report["order"]), str(report["solver"]))
            runs = report["runs"]
            times = [float(run["time"]) for run in runs]
            # The runner writes an infinite rate (a clock that did not advance) as null.
            mflops = [math.inf if run["mflops"] is None else float(run["mflops"]) for run in runs]
        except (KeyError, TypeError, ValueError) as error:
            raise ReportError(f"a report lacks its order, solver or runs ({error})") from None
        if not times:
            raise ReportError(f"the report of order {key[0]} ({key[1]}) holds no runs")
        points[key] = {"times": times, "mflops": mflops, "threads": report.get("threads", 1)}
    return points, context


def smallest_p_value(n_a, n_b):
    """The smallest two-sided p-value the exact test can give samples of these sizes: the two
    samples entirely apart, 2 / C(n_a + n_b, n_a)."""
    return min(1.0, 2 / math.comb(n_a + n_b, n_a))


def fewest_runs(alpha):
    """The fewest runs on each side (as many in both) for which a difference can be shown."""
    runs = 1
    while smallest_p_value(runs, runs) > alpha:
        runs += 1
    return runs


def compare_point(a, b, alpha):
    """Returns (median A, median B, ratio, p-value, verdict) of one order and solver."""
    from scipy.stats import mannwhitneyu

    median_a, median_b = statistics.median(a["mflops"]), statistics.median(b["mflops"])
    ratio = median_b / median_a if median_a not in (0, math.inf) else math.nan
    n_a, n_b = len(a["times"]), len(b["times"])
    if smallest_p_value(n_a, n_b) > alpha:
        return median_a, median_b, ratio, math.nan, "too-few"
    p_value = float(mannwhitneyu(a["times"], b["times"], alternative="two-sided").pvalue)
    if not p_value < alpha:
        verdict = "unclear"
    else:
        verdict = "faster" if statistics.median(b["times"]) < statistics.median(a["times"]) \
            else "slower"
    return median_a, median_b, ratio, p_value, verdict


def _figure(value, digits):
    return "inf" if value == math.inf else ("-" if math.isnan(value) else f"{value:.{digits}f}")


def describe(name, context):
    parts = [str(context.get("processor") or "unknown processor")]
    if context.get("host_name"):
        parts[0] += f" ({context['host_name']})"
    parts.append(f"kernels {context.get('kernels') or 'unknown'}")
    if context.get("date"):
        parts.append(str(context["date"]))
    return f"{name}: " + ", ".join(parts)


def compare(names, documents, alpha):
    """Returns the comparison's text: a line per report, a row per order and solver, and what
    the verdicts mean."""
    (points_a, context_a), (points_b, context_b) = (runs_by_point(d) for d in documents)
    common = [key for key in points_a if key in points_b]  # in the order A's runs ran
    if not common:
        raise ReportError("the two reports share no order and solver")
    lines = [describe(f"A {names[0]}", context_a), describe(f"B {names[1]}", context_b), ""]
    lines.append(f"{'order':>6}  {'solver':<10}{'runs A':>8}{'runs B':>8}{'median A':>12}"
                 f"{'median B':>12}{'B/A':>8}{'p':>9}  verdict")
    used = set()
    for key in common:
        a, b = points_a[key], points_b[key]
        median_a, median_b, ratio, p_value, verdict = compare_point(a, b, alpha)
        used.add(verdict)
        solver = key[1]
        if a["threads"] != b["threads"]:
            solver += f" {a['threads']}/{b['threads']}t"
        p_text = "-" if math.isnan(p_value) else (f"{p_value:.4f}" if p_value >= 1e-4
                                                  else f"{p_value:.0e}")
        lines.append(f"{key[0]:>6}  {solver:<10}{len(a['times']):>8}{len(b['times']):>8}"
                     f"{_figure(median_a, 2):>12}{_figure(median_b, 2):>12}"
                     f"{_figure(ratio, 3):>8}{p_text:>9}  {verdict}")
    lines.append("")
    lines.append(f"Medians of Mflop/s; p: two-sided Mann-Whitney U test on the runs' times; "
                 f"a difference is shown when p < {alpha:g}.")
    for verdict in VERDICTS:
        if verdict in used:
            lines.append(f"{verdict}: {VERDICTS[verdict]}.")
    if "too-few" in used:
        lines.append(f"At p < {alpha:g} each side needs at least {fewest_runs(alpha)} runs "
                     f"(as many on both); more runs show smaller differences.")
    if len(common) > 1:
        lines.append(f"Of {len(common)} rows, about {alpha * len(common):.1f} may read faster or "
                     f"slower by chance alone.")
    for name, only in ((names[0], [key for key in points_a if key not in points_b]),
                       (names[1], [key for key in points_b if key not in points_a])):
        if only:
            rows = ", ".join(f"{order} {solver}" for order, solver in only)
            lines.append(f"Only in {name}, not compared: {rows}.")
    return "\n".join(lines) + "\n"


class OneLineParser(argparse.ArgumentParser):
    """An argument parser whose usage errors are one line, as every other error of the tool."""

    def error(self, message):
        self.exit(2, f"{self.prog}: {message}; see {self.prog} --help\n")


def _alpha(text):
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not 0 < value < 1:
        raise argparse.ArgumentTypeError(f"the level '{text}' must lie between 0 and 1")
    return value


def main(argv):
    parser = OneLineParser(prog="tools/compare", description=__doc__.splitlines()[0])
    parser.add_argument("a", metavar="A.json", help="the reference report")
    parser.add_argument("b", metavar="B.json", help="the report compared with it")
    parser.add_argument("--alpha", type=_alpha, default=0.05,
                        help="the p-value below which a difference is shown (default 0.05)")
    args = parser.parse_args(argv)
    names = (args.a, args.b)
    try:
        documents = []
        for name in names:
            try:
                documents.append(parse_document(Path(name).read_text()))
                reports_and_context(documents[-1])
            except ValueError as error:  # text that is not UTF-8
                raise ReportError(f"{name}: {error}") from None
            except ReportError as error:
                raise ReportError(f"{name}: {error}") from None
        sys.stdout.write(compare(names, documents, args.alpha))
    except (OSError, ReportError) as error:
        print(f"tools/compare: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
