# SPDX-License-Identifier: Apache-2.0
"""Every relative link of the README and the guides leads somewhere: to a file that exists and,
with a #fragment, to a heading of that page as GitHub names its anchors."""

import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
LINK = re.compile(r"!?\[(?:[^\]`]|`[^`]*`)*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^(```|~~~)")
HEADING = re.compile(r"^#{1,6} +(.+?) *#*$")


def pages():
    return sorted(ROOT.glob("*.md")) + sorted((ROOT / "docs").glob("*.md"))


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            yield number, line


def anchor(heading, seen):
    """GitHub's anchor of a heading: its text without markup or punctuation, lower case,
    spaces as hyphens, a number after a repeated one."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
    count = seen.get(text, 0)
    seen[text] = count + 1
    return f"{text}-{count}" if count else text


def anchors(page):
    seen = {}
    return {anchor(found[1], seen) for _, line in prose_lines(page.read_text())
            if (found := HEADING.match(line))}


def links(page):
    """The relative links of a page: (line, target), code spans left out; a link's text may
    run over two lines, as a wrapped paragraph has it."""
    lines = page.read_text().splitlines()
    prose = {number: line for number, line in prose_lines("\n".join(lines))}
    text = "\n".join(prose.get(number, "") for number in range(1, len(lines) + 1))
    text = re.sub(r"`[^`]*`", lambda span: re.sub(r"[^\n]", "x", span[0]), text)
    for found in LINK.finditer(text):
        if not re.match(r"[a-z][a-z0-9+.-]*:", found[1]):
            yield text.count("\n", 0, found.start()) + 1, found[1]


class LinksTest(unittest.TestCase):
    def test_the_anchor_rule_on_headings_the_pages_have(self):
        cases = [("The machine's limit (`--limit`)", "the-machines-limit---limit"),
                 ("--check and --stress on every node", "--check-and---stress-on-every-node"),
                 ("Spread, threads and files", "spread-threads-and-files"),
                 ("Reports gathered any other way: --merge", "reports-gathered-any-other-way---merge")]
        for heading, expected in cases:
            with self.subTest(heading):
                self.assertEqual(anchor(heading, {}), expected)
        seen = {}
        self.assertEqual([anchor("Options", seen) for _ in range(3)],
                         ["options", "options-1", "options-2"])

    def test_every_relative_link_resolves(self):
        self.assertIn(ROOT / "README.md", pages())
        checked, broken = 0, []
        for page in pages():
            for number, target in links(page):
                checked += 1
                path, _, fragment = target.partition("#")
                destination = (page.parent / path).resolve() if path else page
                where = f"{page.relative_to(ROOT)}:{number}: {target}"
                if not destination.exists():
                    broken.append(f"{where}: no such file")
                elif fragment and destination.suffix == ".md" \
                        and fragment not in anchors(destination):
                    broken.append(f"{where}: no such heading")
        self.assertGreater(checked, 0)
        self.assertEqual(broken, [])


if __name__ == "__main__":
    unittest.main()
