# SPDX-License-Identifier: Apache-2.0
"""Draws velnor-fleet's JSON report: a bar per host, its median Mflop/s at each order and solver,
with the fleet's median as a line, and the hosts that are slow, wrong or failed marked."""

import math
import textwrap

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
    summary = document.get("context", {}).get("summary", "")
    figure.text(0.5, 0.005, textwrap.fill(summary, int(width * 14)), ha="center", va="bottom",
                fontsize=8)
    figure.get_layout_engine().set(h_pad=0.25)
    metadata = {"Date": None} if output.suffix == ".svg" else {}
    figure.savefig(output, format=output.suffix[1:], metadata=metadata)
    plt.close(figure)
