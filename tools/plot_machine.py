# SPDX-License-Identifier: Apache-2.0
"""Draws velnor-bench's check or stress report as a map of the machine: its packages, their NUMA
nodes, their cores and each core's CPUs, every CPU coloured by its verdict and shaded by its
rate against the median CPU's, with a legend and the run's summary."""

import math
import textwrap
from dataclasses import dataclass

# A CPU's colour by its verdict; its shade, from pale to full, by its relative rate.
COLOURS = {"expected": "#1f77b4", "different": "#d62728", "failed": "#222222"}
LABELS = {"expected": "expected bits", "different": "different bits",
          "failed": "failed (the worker died, hung or erred)"}
# The relative rates that draw palest and fullest; the check flags a CPU below 0.8 as slow.
RATE_RANGE = (0.5, 1.2)
PALEST = 0.8  # the share of white mixed into a CPU at the bottom of the range

CPU_SIZE = 1.0
GAP = 0.15     # between neighbours
PAD = 0.15     # inside a box, around what it holds
HEADER = 0.8   # above a node's or package's contents, for its label


class MapError(ValueError):
    """A check report this tool cannot draw, with the reason in words."""


def is_check_report(document):
    """Whether the document is a check's or a stress's report rather than a run's or a sweep's."""
    return isinstance(document, dict) and document.get("mode") in ("check", "stress")


def verdict_of(record):
    """expected, different or failed: what a CPU's record (or a host's) says of its results."""
    if record.get("failure"):
        return "failed"
    if record.get("mismatches") or record.get("passed") is False:
        return "different"
    return "expected"


def _rgb(colour):
    colour = colour.lstrip("#")
    return tuple(int(colour[i:i + 2], 16) / 255 for i in (0, 2, 4))


def shade(verdict, rate):
    """The colour of a verdict at a relative rate: full at the top of RATE_RANGE and above,
    mixed with white towards its bottom; full where the rate is unknown."""
    base = _rgb(COLOURS[verdict])
    if rate is None or not math.isfinite(rate):
        return base
    low, high = RATE_RANGE
    white = PALEST * min(1.0, max(0.0, (high - rate) / (high - low)))
    return tuple(c + (1.0 - c) * white for c in base)


def _key(value):
    """Sorts known numbers first, by value, and unknown ones (null) last."""
    return (value is None, value if value is not None else 0)


def machine_tree(cpus):
    """Returns [(package, [(node, [(core, [cpu records])])])], each level by number, unknown
    numbers (null) last; a CPU whose core is unknown is a core of its own."""
    tree = {}
    for record in cpus:
        try:
            cpu = int(record["cpu"])
        except (KeyError, TypeError, ValueError) as error:
            raise MapError(f"a CPU's record lacks its number ({error})") from None
        package, node, core = record.get("package"), record.get("numa_node"), record.get("core")
        core_key = (core,) if core is not None else (None, cpu)
        tree.setdefault(package, {}).setdefault(node, {}).setdefault(core_key, []).append(record)
    result = []
    for package in sorted(tree, key=_key):
        nodes = []
        for node in sorted(tree[package], key=_key):
            cores = []
            for core_key in sorted(tree[package][node], key=lambda k: (_key(k[0]), k[1:])):
                threads = sorted(tree[package][node][core_key],
                                 key=lambda r: (_key(r.get("thread")), int(r["cpu"])))
                cores.append((core_key[0], threads))
            nodes.append((node, cores))
        result.append((package, nodes))
    return result


@dataclass
class Box:
    kind: str        # package, node, core or cpu
    label: str
    x: float
    y: float         # from the top: the map is drawn with y growing downwards
    width: float
    height: float
    record: dict = None


def _grid(sizes, columns, gap):
    """Places boxes of the sizes in rows of the columns, each column as wide as its widest box
    and each row as high as its highest; returns their offsets and the whole size."""
    widths = [0.0] * columns
    rows = math.ceil(len(sizes) / columns)
    heights = [0.0] * rows
    for i, (w, h) in enumerate(sizes):
        widths[i % columns] = max(widths[i % columns], w)
        heights[i // columns] = max(heights[i // columns], h)
    offsets = []
    for i in range(len(sizes)):
        column, row = i % columns, i // columns
        offsets.append((sum(widths[:column]) + gap * column, sum(heights[:row]) + gap * row))
    return offsets, (sum(widths) + gap * (columns - 1), sum(heights) + gap * (rows - 1))


def _columns(sizes, gap, aspect):
    """The number of columns whose grid of the sizes comes closest to the aspect (width over
    height)."""
    def misfit(columns):
        width, height = _grid(sizes, columns, gap)[1]
        return abs(math.log(width / height / aspect))
    return min(range(1, len(sizes) + 1), key=misfit)


# The shapes each level aims at: cores in a node about square, nodes side by side in a package,
# packages stacked into a map a little wider than high.
CORE_ASPECT, NODE_ASPECT, MAP_ASPECT = 1.2, 2.5, 1.6


def layout(tree):
    """Returns the boxes of the map, outermost first, and its width and height."""
    def core_boxes(core, threads):
        width = len(threads) * CPU_SIZE + (len(threads) - 1) * GAP + 2 * PAD
        boxes = [Box("core", "" if core is None else f"core {core}", 0, 0, width,
                     CPU_SIZE + 2 * PAD)]
        for t, record in enumerate(threads):
            boxes.append(Box("cpu", str(record["cpu"]), PAD + t * (CPU_SIZE + GAP), PAD,
                             CPU_SIZE, CPU_SIZE, record))
        return boxes

    def framed(kind, label, children, aspect):
        """A box holding the children (each a list of boxes, its own frame first) in a grid."""
        sizes = [(c[0].width, c[0].height) for c in children]
        offsets, (width, height) = _grid(sizes, _columns(sizes, GAP * 2, aspect), GAP * 2)
        boxes = [Box(kind, label, 0, 0, width + 2 * PAD, height + HEADER + PAD)]
        for (dx, dy), child in zip(offsets, children):
            for box in child:
                boxes.append(Box(box.kind, box.label, box.x + dx + PAD, box.y + dy + HEADER,
                                 box.width, box.height, box.record))
        return boxes

    packages = []
    for package, nodes in tree:
        node_maps = []
        for node, cores in nodes:
            label = "NUMA node ?" if node is None else f"NUMA node {node}"
            node_maps.append(framed("node", label, [core_boxes(c, t) for c, t in cores],
                                    CORE_ASPECT))
        label = "package ?" if package is None else f"package {package}"
        packages.append(framed("package", label, node_maps, NODE_ASPECT))
    sizes = [(p[0].width, p[0].height) for p in packages]
    offsets, size = _grid(sizes, _columns(sizes, GAP * 4, MAP_ASPECT), GAP * 4)
    boxes = []
    for (dx, dy), package in zip(offsets, packages):
        boxes.extend(Box(b.kind, b.label, b.x + dx, b.y + dy, b.width, b.height, b.record)
                     for b in package)
    return boxes, size


def _cpu_list(numbers):
    """"0-3, 8, 10-11": the CPUs as ranges."""
    numbers = sorted(numbers)
    parts, start = [], None
    for i, n in enumerate(numbers):
        if start is None:
            start = n
        if i + 1 == len(numbers) or numbers[i + 1] != n + 1:
            parts.append(str(start) if start == n else f"{start}-{n}")
            start = None
    return ", ".join(parts)


def _hex(value):
    return f"0x{value:x}" if isinstance(value, int) else str(value)


def identity_text(cpus):
    """The processors' family, model, stepping and microcode, where the report has them; a
    field whose value differs between CPUs is given per CPU."""
    parts = []
    for key, name, show in (("family", "family", str), ("model", "model", str),
                            ("stepping", "stepping", str), ("microcode", "microcode", _hex)):
        values = {}
        for record in cpus:
            if record.get(key) is not None:
                values.setdefault(record[key], []).append(int(record["cpu"]))
        if len(values) == 1:
            parts.append(f"{name} {show(next(iter(values)))}")
        elif values:
            each = "; ".join(f"{show(v)} on CPUs {_cpu_list(c)}" for v, c in sorted(values.items()))
            parts.append(f"{name} differs: {each}")
    return " · ".join(parts)


def summary_lines(document):
    """The caption: what ran where, its verdict (which names the CPUs that went wrong), the slow
    CPUs and the processors' identity."""
    context = document.get("context", {}) or {}
    cpus = document.get("cpus", [])
    first = [f"velnor-bench --{document.get('mode')}"]
    if context.get("host_name"):
        first.append(f"host {context['host_name']}")
    if context.get("processor"):
        first.append(str(context["processor"]))
    kernels = document.get("kernels") or context.get("kernels")
    if kernels:
        first.append("kernels " + (", ".join(kernels) if isinstance(kernels, list) else kernels))
    solves = document.get("solves")
    elapsed = document.get("elapsed_seconds")
    if solves is not None:
        first.append(f"{solves:,} solves" + (f" in {elapsed:.2f} s" if elapsed is not None else ""))
    if context.get("date"):
        first.append(str(context["date"])[:10])
    lines = [" · ".join(first), str(document.get("verdict_line", ""))]
    if isinstance(document.get("together"), dict):
        lines.append(together_text(document["together"]))
    slow = [int(r["cpu"]) for r in cpus if r.get("slow")]
    if slow:
        lines.append(f"slow (below 0.8 × the median CPU's rate): CPUs {_cpu_list(slow)}")
    identity = identity_text(cpus)
    if identity:
        lines.append(identity)
    return lines


def draw_legend(axes):
    """The verdicts' colours, the shades of the relative rate and the slow flag's hatching."""
    from matplotlib.patches import Patch

    handles = [Patch(facecolor=COLOURS[v], edgecolor="black", label=LABELS[v]) for v in COLOURS]
    low, high = RATE_RANGE
    for rate, text in ((high, f"relative rate {high:g} or more"), (1.0, "relative rate 1.0"),
                       (0.8, "relative rate 0.8"), (low, f"relative rate {low:g} or less")):
        handles.append(Patch(facecolor=shade("expected", rate), edgecolor="white", label=text))
    handles.append(Patch(facecolor="white", edgecolor="black", hatch="///",
                         label="slow: below 0.8 × the median CPU's rate"))
    axes.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8,
                title="a square per CPU: its verdict,\nshaded by its rate against\nthe median CPU's",
                title_fontsize=8, alignment="left", frameon=False)


def draw_boxes(axes, boxes, points_per_unit):
    """The frames of packages, nodes and cores, and each CPU's square in its verdict's shade,
    its number in it where the square holds it legibly."""
    from matplotlib.patches import Rectangle

    cpu_font = min(9.0, CPU_SIZE * points_per_unit * 0.32)
    for box in boxes:
        if box.kind == "cpu":
            record = box.record
            verdict = verdict_of(record)
            rate = record.get("relative_rate")
            colour = shade(verdict, rate if verdict == "expected" else None)
            axes.add_patch(Rectangle((box.x, box.y), box.width, box.height, facecolor=colour,
                                     edgecolor="black" if verdict != "expected" else "white",
                                     linewidth=1.5 if verdict != "expected" else 0.5,
                                     hatch="///" if record.get("slow") else None))
            light = sum(colour) / 3 > 0.6
            if cpu_font >= 3.5:
                axes.text(box.x + box.width / 2, box.y + box.height / 2, box.label, ha="center",
                          va="center", fontsize=cpu_font, color="black" if light else "white")
        elif box.kind == "core":
            axes.add_patch(Rectangle((box.x, box.y), box.width, box.height, facecolor="#f4f4f4",
                                     edgecolor="#bbbbbb", linewidth=0.5))
        else:
            style = {"package": ("#fbfbfb", "#555555", "-", 10),
                     "node": ("#f0f0f0", "#888888", "--", 9)}[box.kind]
            axes.add_patch(Rectangle((box.x, box.y), box.width, box.height, facecolor=style[0],
                                     edgecolor=style[1], linestyle=style[2], linewidth=1))
            axes.text(box.x + PAD, box.y + HEADER * 0.55, box.label, ha="left", va="center",
                      fontsize=style[3], color=style[1])


def together_text(together):
    """The caption's line on the run on every CPU at once."""
    text = (f"all {len(together.get('cpus', []))} CPUs together, blocked solver: "
            f"{together.get('solves', '?')} solves, {together.get('mismatches', '?')} mismatches")
    if together.get("failure"):
        text += f", the worker {together['failure'].get('text', 'failed')}"
    return text


def draw_together(axes, together, width, top, points_per_unit):
    """A strip below the map for the run on every CPU at once, in its verdict's colour."""
    from matplotlib.patches import Rectangle

    verdict = verdict_of(together)
    axes.add_patch(Rectangle((0, top), width, CPU_SIZE, facecolor=COLOURS[verdict],
                             edgecolor="black", linewidth=0.8))
    label = f"all {len(together.get('cpus', []))} CPUs together"
    if len(label) * 8 * 0.6 > width * points_per_unit:  # about 0.6 em a character
        label = "all"
    axes.text(width / 2, top + CPU_SIZE / 2, label, ha="center", va="center", fontsize=8,
              color="white")


def draw_machine(document, output):
    """Draws the check or stress report into the output file, its format from the suffix."""
    cpus = document.get("cpus")
    if not isinstance(cpus, list) or not cpus:
        raise MapError("the check report holds no CPUs")
    if not all(isinstance(record, dict) for record in cpus):
        raise MapError("a CPU's record is not a JSON object")
    figure = machine_figure(document)
    import matplotlib.pyplot as plt

    metadata = {"Date": None} if output.suffix == ".svg" else {}
    figure.savefig(output, format=output.suffix[1:], metadata=metadata, dpi=110)
    plt.close(figure)


def machine_figure(document):
    """Returns the map's figure; the map itself is its first axes."""
    cpus = document.get("cpus")
    try:
        return _machine_figure(document, cpus)
    except (AttributeError, KeyError, TypeError) as error:
        raise MapError(f"a CPU's record holds a value of the wrong kind ({error})") from None


def _machine_figure(document, cpus):
    boxes, (width, height) = layout(machine_tree(cpus))
    together = document.get("together")
    map_height = height + (CPU_SIZE + GAP * 4 if isinstance(together, dict) else 0)
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # Laid out in inches: the map at about a third of an inch a CPU's square, within what a page
    # and a screen show; the legend on its right, the title above and the summary below.
    scale = min(0.4, 14.0 / width)
    map_width = scale * width
    map_inches = scale * (map_height + 2 * GAP)
    legend_width, title, margin = 3.3, 0.45, 0.15
    wrap = int((map_width + legend_width) * 15)
    caption = "\n".join(textwrap.fill(line, wrap) for line in summary_lines(document))
    caption_inches = 0.16 * (caption.count("\n") + 1) + 0.25
    body = max(map_inches, 2.6)  # the legend's height
    figure_width = margin + map_width + legend_width
    figure_height = title + body + caption_inches
    figure = plt.figure(figsize=(figure_width, figure_height))
    axes = figure.add_axes([margin / figure_width,
                            (caption_inches + body - map_inches) / figure_height,
                            map_width / figure_width, map_inches / figure_height])
    draw_boxes(axes, boxes, scale * 72)
    if isinstance(together, dict):
        draw_together(axes, together, width, height + GAP * 4, scale * 72)
    axes.set_xlim(-GAP, width + GAP)
    axes.set_ylim(map_height + GAP, -GAP)
    axes.axis("off")
    draw_legend(axes)
    figure.text(margin / figure_width, 1 - 0.3 / figure_height,
                f"velnor-bench --{document.get('mode')}: {len(cpus)} CPUs, verdict "
                f"{document.get('verdict', '?')}", ha="left", va="center", fontsize=12)
    figure.text(margin / figure_width, 0.1 / figure_height, caption, ha="left", va="bottom",
                fontsize=8)
    return figure
