# SPDX-License-Identifier: Apache-2.0
"""Draws velnor-fleet's JSON report: a bar per host, its median Mflop/s at each order and solver,
with the fleet's median as a line, and the hosts that are slow, wrong or failed marked; a
fleet's check or stress as a grid of hosts coloured by their verdicts."""

import math
import sys
import textwrap
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import plot_machine  # noqa: E402  (beside this file)

# Bar colours by the host's verdict; a failed host has no rate and shows as an empty slot.
COLOURS = {"expected": "tab:blue", "slow": "tab:orange", "wrong": "tab:red"}


def is_fleet_report(document):
    """Whether the document is velnor-fleet's report rather than velnor-bench's."""
    return isinstance(document, dict) and "hosts" in document


def _number(value):
    return math.nan if value is None else float(value)


def fleet_points(document):
    """Returns (keys, hosts, medians): the (order, solver) pairs in the order they ran, and for
    each host (label, verdict, {key: median}); the verdict is expected, slow, wrong or failed."""
    try:
        context = document["context"]
        keys = [(int(m["order"]), str(m["solver"])) for m in context["medians"]]
        medians = {(int(m["order"]), str(m["solver"])): _number(m["median_mflops"])
                   for m in context["medians"]}
        hosts = []
        names = [str(host["host_name"]) for host in document["hosts"]]
        for host, name in zip(document["hosts"], names):
            label = name if names.count(name) == 1 else f"{name} #{host['rank']}"
            flags = host.get("flags", [])
            verdict = ("failed" if "failed" in flags else "wrong" if host.get("bits") == "wrong"
                       else "slow" if "slow" in flags else "expected")
            rates = {(int(r["order"]), str(r["solver"])): _number(r["median_mflops"])
                     for r in host.get("results", [])}
            hosts.append((label, verdict, rates))
    except (AttributeError, KeyError, TypeError, ValueError) as error:
        raise ValueError(f"the fleet report lacks its hosts or medians ({error})") from None
    if not hosts:
        raise ValueError("the fleet report holds no hosts")
    return keys, hosts, medians


def draw_fleet(document, output):
    """Draws the fleet report into the output file, its format taken from the file's suffix."""
    keys, hosts, medians = fleet_points(document)
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    width = max(8.0, min(24.0, 1.0 + 0.35 * len(hosts) * max(1, len(keys))))
    figure, axes = plt.subplots(figsize=(width, 5), layout="constrained")
    group = 0.8 / max(1, len(keys))
    for k, key in enumerate(keys):
        offset = (k - (len(keys) - 1) / 2) * group
        for h, (_, verdict, rates) in enumerate(hosts):
            rate = rates.get(key, math.nan)
            if math.isnan(rate):
                continue
            axes.bar(h + offset, rate, width=group * 0.9, color=COLOURS[verdict],
                     alpha=1.0 if k == 0 else 0.6)
        median = medians.get(key, math.nan)
        if not math.isnan(median):
            axes.hlines(median, -0.5, len(hosts) - 0.5, colors="black", linestyles="--",
                        linewidth=1)
            axes.annotate(f"median {key[0]} {key[1]}: {median:.0f}", (len(hosts) - 0.5, median),
                          xytext=(-3, 3), textcoords="offset points", ha="right", fontsize=8)
    for h, (_, verdict, _) in enumerate(hosts):
        if verdict == "failed":
            axes.annotate("failed", (h, 0), xytext=(0, 4), textcoords="offset points",
                          ha="center", va="bottom", color="dimgrey", fontsize=9, rotation=90)
    axes.set_xticks(range(len(hosts)), [label for label, _, _ in hosts],
                    rotation=45 if len(hosts) > 6 else 0, ha="right" if len(hosts) > 6 else "center")
    axes.set_xlim(-0.5, len(hosts) - 0.5)
    axes.set_ylim(bottom=0)
    axes.set_ylabel("median Mflop/s")
    shown = ", ".join(f"{order} {solver}" for order, solver in keys)
    axes.set_title(f"velnor-fleet: median Mflop/s per host ({shown})")
    handles = [matplotlib.patches.Patch(color=colour, label=label)
               for label, colour in (("expected bits", COLOURS["expected"]),
                                     ("slow", COLOURS["slow"]), ("wrong bits", COLOURS["wrong"]))]
    axes.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.01, 1.0))
    axes.grid(True, axis="y", alpha=0.3)
    summary = document["context"].get("summary")
    summary = summary if isinstance(summary, str) else ""
    figure.text(0.5, 0.005, textwrap.fill(summary, int(width * 14)), ha="center", va="bottom",
                fontsize=8)
    figure.get_layout_engine().set(h_pad=0.25)
    metadata = {"Date": None} if output.suffix == ".svg" else {}
    figure.savefig(output, format=output.suffix[1:], metadata=metadata)
    plt.close(figure)


def is_check_fleet(document):
    """Whether the fleet's hosts ran a check or a stress rather than timed runs."""
    def listed(value):
        return value if isinstance(value, list) else []

    return any(result.get("solver") in ("check", "stress")
               for host in listed(document.get("hosts")) if isinstance(host, dict)
               for result in listed(host.get("results")) if isinstance(result, dict))


def host_cells(document):
    """Returns each host's (label, verdict, ratio, cpus): its verdict as a CPU's (expected,
    different or failed), its rate against the fleet's median, and its report's CPU records."""
    cells = []
    try:
        names = [str(host["host_name"]) for host in document["hosts"]]
        for host, name in zip(document["hosts"], names):
            label = name if names.count(name) == 1 else f"{name} #{host['rank']}"
            report = host.get("report") if isinstance(host.get("report"), dict) else {}
            cpus = [cpu for cpu in report.get("cpus", []) if isinstance(cpu, dict)]
            failed = "failed" in host.get("flags", []) or any(cpu.get("failure") for cpu in cpus)
            verdict = ("failed" if failed else "different" if host.get("bits") == "wrong"
                       else "expected")
            ratio = host.get("lowest_ratio")
            cells.append((label, verdict, None if ratio is None else float(ratio), cpus))
    except (AttributeError, KeyError, TypeError, ValueError) as error:
        raise ValueError(f"the fleet report lacks its hosts ({error})") from None
    if not cells:
        raise ValueError("the fleet report holds no hosts")
    return cells


def draw_fleet_grid(document, output):
    """Draws a fleet's check or stress into the output file, its format from the suffix."""
    figure = fleet_grid_figure(document)
    import matplotlib.pyplot as plt

    metadata = {"Date": None} if output.suffix == ".svg" else {}
    figure.savefig(output, format=output.suffix[1:], metadata=metadata, dpi=110)
    plt.close(figure)


def fleet_grid_figure(document):
    """Returns a fleet's check or stress as a grid of hosts, each headed in its verdict's colour
    shaded by its rate against the fleet's median, its CPUs below coloured as on a machine's
    map, so that the CPU that went wrong shows on the host that has it."""
    cells = host_cells(document)
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.patches import Patch, Rectangle

    columns = max(1, math.ceil(math.sqrt(len(cells) * 1.6)))
    rows = math.ceil(len(cells) / columns)
    cell = min(2.4, 16.0 / columns)  # inches a cell is wide; a row is 0.8 of that high
    row, header = 0.8, 0.24          # in cells' widths
    legend, title, caption = 3.4, 0.5, 0.6
    width, height = columns * cell + legend, rows * row * cell + title + caption
    figure = plt.figure(figsize=(width, height))
    axes = figure.add_axes([0.1 / width, caption / height, columns * cell / width,
                            rows * row * cell / height])
    for i, (label, verdict, ratio, cpus) in enumerate(cells):
        x, y = i % columns, (i // columns) * row
        colour = plot_machine.shade(verdict, ratio if verdict == "expected" else None)
        edge = "black" if verdict != "expected" else "#888888"
        axes.add_patch(Rectangle((x + 0.04, y + 0.04), 0.92, row - 0.08, facecolor="white",
                                 edgecolor=edge, linewidth=1.5 if verdict != "expected" else 0.6))
        axes.add_patch(Rectangle((x + 0.04, y + 0.04), 0.92, header, facecolor=colour,
                                 edgecolor=edge, linewidth=1.5 if verdict != "expected" else 0.6))
        light = sum(colour) / 3 > 0.6
        text = label + (f"\n{ratio:.2f} × median" if ratio is not None else "")
        axes.text(x + 0.5, y + 0.04 + header / 2, text, ha="center", va="center", fontsize=8,
                  color="black" if light else "white")
        if cpus:
            across = max(1, math.ceil(math.sqrt(len(cpus) * 2.5)))
            down = math.ceil(len(cpus) / across)
            side = min(0.84 / across, (row - header - 0.16) / down)
            for c, record in enumerate(sorted(cpus, key=lambda r: int(r.get("cpu", 0)))):
                own = plot_machine.verdict_of(record)
                rate = record.get("relative_rate") if own == "expected" else None
                axes.add_patch(Rectangle((x + 0.08 + (c % across) * side,
                                          y + header + 0.1 + (c // across) * side),
                                         side * 0.85, side * 0.85,
                                         facecolor=plot_machine.shade(own, rate),
                                         edgecolor="white" if own == "expected" else "black",
                                         linewidth=0.3 if own == "expected" else 0.8))
    axes.set_xlim(0, columns)
    axes.set_ylim(rows * row, 0)
    axes.set_aspect("equal")
    axes.axis("off")
    handles = [Patch(facecolor=plot_machine.COLOURS[v], edgecolor="black",
                     label=plot_machine.LABELS[v]) for v in plot_machine.COLOURS]
    handles.append(Patch(facecolor=plot_machine.shade("expected", plot_machine.RATE_RANGE[0]),
                         edgecolor="white", label="paler: slower than the median"))
    axes.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8,
                frameon=False, alignment="left", title_fontsize=8,
                title="a cell per host, its verdict and its rate\nagainst the fleet's median "
                      "above,\na square per CPU below")
    mode = next((h["report"].get("mode") for h in document["hosts"]
                 if isinstance(h.get("report"), dict) and h["report"].get("mode")), "check")
    figure.text(0.1 / width, 1 - 0.25 / height, f"velnor-fleet --{mode}: {len(cells)} hosts",
                ha="left", va="center", fontsize=12)
    summary = document["context"].get("summary")
    summary = summary if isinstance(summary, str) else ""
    figure.text(0.1 / width, 0.1 / height, textwrap.fill(summary, int(width * 14)), ha="left",
                va="bottom", fontsize=8)
    return figure
