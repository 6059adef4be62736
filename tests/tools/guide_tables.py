# SPDX-License-Identifier: Apache-2.0
"""The tables of the README and the guides, as the tests of the documentation read them: each
program's options (a table headed "velnor-bench option") and exit statuses (a table headed
"velnor-bench exit status") are described in such a table, in one guide only."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PROGRAMS = ("velnor-bench", "velnor-fleet", "velnor")
FENCE = re.compile(r"^(```|~~~)")
OPTION = re.compile(r"^`(--[a-z][a-z0-9-]*)")


def pages():
    return [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))


def cells(line):
    """A table row's cells, `\\|` kept within its cell."""
    return [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", line.strip())[1:-1]]


def tables(page):
    """The tables of a page outside code blocks: (header cells, [(line number, cells)])."""
    found, fenced, current = [], False, None
    for number, line in enumerate(page.read_text().splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
        if not fenced and line.startswith("|"):
            if current is None:
                current = (cells(line), [])
                found.append(current)
            elif not re.fullmatch(r"\|(\s*:?-+:?\s*\|)+", line):
                current[1].append((number, cells(line)))
        else:
            current = None
    return found


def described(kind):
    """{program: {entry: [where, ...]}} of the tables headed "<program> <kind>": for options
    the long option of each row's first cell, for exit statuses its number."""
    result = {}
    for page in pages():
        for header, rows in tables(page):
            program, _, what = header[0].partition(" ")
            if program not in PROGRAMS or what != kind:
                continue
            for number, row in rows:
                entry = OPTION.match(row[0])[1] if kind == "option" else int(row[0])
                where = f"{page.relative_to(ROOT)}:{number}"
                result.setdefault(program, {}).setdefault(entry, []).append(where)
    return result
