# SPDX-License-Identifier: Apache-2.0
"""The Debian changelog written from the release notes: read back by dpkg-parsechangelog, and
notes it cannot read refused with one line; the notes' newest release is the project's and the
AppStream metainfo's."""

import os
import sys
import tempfile
import textwrap
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "packaging" / "debian_changelog.py"
MAINTAINER = "velnor maintainers <maintainers@users.noreply.c-seed-62c6c4e7.example>"

NOTES = textwrap.dedent("""\
    # Release notes

    The introduction, with a `## heading` quoted inside a line.

    ## 1.1 (2027-01-05)

    - A change long enough to be wrapped: `--check` compares every result with its known answer
      on every CPU this process may run on, all at once, through every kernel set and solver.
    - A second change.

    ## 1.0 (2026-12-24)

    - The first release.
    """)


def write_changelog(notes, version="1.1", package="velnor"):
    with tempfile.TemporaryDirectory() as scratch:
        source = Path(scratch) / "NEWS.md"
        source.write_text(notes)
        output = Path(scratch) / "changelog"
        done = child_group.run(["/usr/bin/python3", str(SCRIPT), "--package", package,
                                "--version", version, "--maintainer", MAINTAINER, str(source),
                                str(output)], capture_output=True, text=True)
        return done, output.read_text() if output.exists() else None


def parse(changelog, *options):
    done = child_group.run(["dpkg-parsechangelog", "-l", "-", *options], input=changelog,
                           capture_output=True, text=True, check=True)
    return done.stdout, done.stderr


class ChangelogTest(unittest.TestCase):
    def test_every_release_is_an_entry_that_dpkg_reads_newest_first(self):
        done, changelog = write_changelog(NOTES, package="velnor-fleet")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        fields, warnings = parse(changelog, "--all")
        self.assertEqual(warnings, "")
        self.assertEqual([line for line in fields.splitlines() if line.startswith("Version")],
                         ["Version: 1.1"])
        newest, _ = parse(changelog, "--count", "1")
        self.assertIn("Source: velnor-fleet\n", newest)
        self.assertIn("Date: Tue, 05 Jan 2027 00:00:00 +0000\n", newest)
        self.assertIn(f"Maintainer: {MAINTAINER}\n", newest)
        oldest, _ = parse(changelog, "--offset", "1", "--count", "1")
        self.assertIn("Version: 1.0\n", oldest)
        self.assertIn("Date: Thu, 24 Dec 2026 00:00:00 +0000\n", oldest)
        self.assertIn("  * The first release.\n", changelog)

    def test_items_are_rewrapped_within_lintians_width_as_plain_text(self):
        _, changelog = write_changelog(NOTES)
        changes = [line for line in changelog.splitlines() if line.startswith("  ")]
        self.assertEqual(sum(line.startswith("  * ") for line in changes), 3)
        self.assertTrue(all(len(line) <= 78 for line in changes), changes)
        self.assertGreater(len(changes), 4)
        self.assertNotIn("`", changelog)
        words = " ".join(line.strip().removeprefix("* ") for line in changes[:-2]).split()
        self.assertEqual(" ".join(words), "A change long enough to be wrapped: --check compares "
                         "every result with its known answer on every CPU this process may run "
                         "on, all at once, through every kernel set and solver.")

    def test_notes_it_cannot_read_get_one_line_and_no_changelog(self):
        cases = [
            (NOTES, "1.2", "the newest release is 1.1, not the project's version 1.2"),
            ("# Release notes\n", "1.1", "the release notes hold no release"),
            ("## 1.1 (5 January)\n\n- A change.\n", "1.1", "line 1: '5 January' is not a date"),
            ("## 1.1\n\n- A change.\n", "1.1", "line 1: a release's heading is"),
            ("## 1.1 (2027-01-05)\n\nA paragraph.\n", "1.1", "line 3: text outside a release's"),
            ("## 1.1 (2027-01-05)\n\n## 1.0 (2026-12-24)\n\n- A change.\n", "1.1",
             "release 1.1 lists nothing"),
        ]
        for notes, version, message in cases:
            with self.subTest(message=message):
                done, changelog = write_changelog(notes, version)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertIsNone(changelog)

    def test_the_newest_release_is_the_projects_version_and_the_metainfos(self):
        version = os.environ["VELNOR_VERSION"]
        done, changelog = write_changelog((ROOT / "NEWS.md").read_text(), version)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        fields, warnings = parse(changelog, "--all")
        self.assertEqual(warnings, "")
        self.assertIn(f"Version: {version}\n", fields)
        newest, _ = parse(changelog, "--count", "1")
        metainfo = ElementTree.parse(ROOT / "app" / "resources" / "org.velnor.velnor.metainfo.xml")
        release = metainfo.find("releases/release")
        self.assertEqual(release.get("version"), version)
        day = child_group.run(["date", "-u", "-d", release.get("date"), "-R"],
                              capture_output=True, text=True, check=True).stdout
        self.assertIn(f"Date: {day}", newest)


if __name__ == "__main__":
    unittest.main()
