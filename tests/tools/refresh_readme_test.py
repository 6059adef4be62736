# SPDX-License-Identifier: Apache-2.0
"""tools/refresh-readme on a small README and guide of their own, refreshed by one command: the
blocks between markers are the commands' output and nothing else changes, each page names the
machine and the picture lands beside its page; a failing command, or a marker without its
partner, on any page changes no page at all, the picture included."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

TOOLS = Path(__file__).resolve().parents[2] / "tools"
BUILD = Path(os.environ["VELNOR_BENCH"]).resolve().parents[1]

MACHINE = """<!-- refresh-readme machine: -->
<!-- /refresh-readme -->
"""
GOOD = """# A README

Some prose that stays.

<!-- refresh-readme output: velnor-bench --order 10 -->
stale
<!-- /refresh-readme -->

More prose.
""" + MACHINE
GUIDE = """# A guide

<!-- refresh-readme session:
velnor-bench --order 10 --json > ten.json
tools/compare ten.json ten.json
-->
<!-- /refresh-readme -->

<!-- refresh-readme picture tiny.svg: velnor-bench --orders 10,20 --json -->
<!-- /refresh-readme -->
""" + MACHINE


class RefreshReadmeTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        self.readme = self.dir / "README.md"
        self.guide = self.dir / "docs" / "guide.md"
        self.guide.parent.mkdir()

    def refresh(self, readme, guide):
        self.readme.write_text(readme)
        self.guide.write_text(guide)
        return child_group.run([str(TOOLS / "refresh-readme"), str(self.readme), str(self.guide),
                               "--build", str(BUILD), "--no-build", "--machine", "Test machine"],
                               capture_output=True, text=True)

    def test_blocks_take_the_commands_output_and_the_prose_stays(self):
        done = self.refresh(GOOD, GUIDE)
        self.assertEqual(done.returncode, 0, done.stderr)
        text, guide = self.readme.read_text(), self.guide.read_text()
        for prose in ("# A README\n\nSome prose that stays.\n\n", "\n\nMore prose.\n"):
            self.assertIn(prose, text)
        self.assertNotIn("stale", text)
        self.assertRegex(text, r"<!-- refresh-readme output: velnor-bench --order 10 -->\n```\n"
                         r"Mflop/s: \S+\nTime: \S+\nNorm Res: 0\.4400\n"
                         r"Precision: 2\.22044605e-16\n```\n<!-- /refresh-readme -->")
        self.assertIn("```sh\nvelnor-bench --order 10 --json > ten.json\n"
                      "tools/compare ten.json ten.json\n```", guide)
        self.assertRegex(guide, r"\n +10 +classic +1 +1 .* too-few\n")
        # The picture lies beside the page that shows it, under the name the page links.
        self.assertIn("](tiny.svg)", guide)
        self.assertTrue((self.dir / "docs" / "tiny.svg").read_text().startswith("<?xml"))
        # Each page names the machine and the date, and the one run's time, the same on both.
        stated = (r"come from Test\smachine,\son\s\d{4}-\d\d-\d\d:\s.*?"
                  r"load\saverage\s\d+\sas\s.*?it\stook\s(\d+)\ss")
        said = [re.search(stated, page, re.S) for page in (text, guide)]
        self.assertTrue(all(said), (text, guide))
        self.assertEqual(said[0].group(1), said[1].group(1))
        self.assertIn("this README", text)
        self.assertIn("this page", guide)
        # A second refresh finds the same blocks: the markers survive their own output.
        again = self.refresh(text, guide)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(len(re.findall("<!-- /refresh-readme -->", self.readme.read_text())), 2)
        self.assertEqual(len(re.findall("<!-- /refresh-readme -->", self.guide.read_text())), 3)

    def test_a_screenshot_of_the_dialog_lands_beside_its_page(self):
        if not (BUILD / "app" / "velnor").exists() or not shutil.which("Xvfb"):
            self.skipTest("needs the dialog's build and Xvfb")
        guide = ("<!-- refresh-readme screenshot shot.png: tools/take-screenshot -->\n"
                 "<!-- /refresh-readme -->\n")
        done = self.refresh(GOOD, guide)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("![The dialog after one run](shot.png)\n\n(One click on ",
                      self.guide.read_text())
        self.assertEqual((self.dir / "docs" / "shot.png").read_bytes()[:8], b"\x89PNG\r\n\x1a\n")

    def test_a_failure_anywhere_changes_nothing(self):
        # Each failure is on the guide, after the README and the guide's picture were made.
        cases = [
            ("a failing command", GUIDE
             + "<!-- refresh-readme output: velnor-bench --order 0 -->\n<!-- /refresh-readme -->\n",
             "guide.md: block 4 (output)"),
            ("a marker without its end", GUIDE + "<!-- refresh-readme output: true -->\n",
             "marker"),
            ("an unknown kind", GUIDE + "<!-- refresh-readme table: true -->\n"
             "<!-- /refresh-readme -->\n", "unknown kind 'table'"),
        ]
        for name, guide, said in cases:
            with self.subTest(name):
                done = self.refresh(GOOD, guide)
                self.assertEqual(done.returncode, 1)
                self.assertEqual((self.readme.read_text(), self.guide.read_text()), (GOOD, guide))
                self.assertEqual(sorted(path.name for path in self.dir.rglob("*")),
                                 ["README.md", "docs", "guide.md"])
                message = done.stderr.splitlines()[-1]
                self.assertIn(said, message)
                self.assertTrue(message.endswith("no page is changed"), message)


if __name__ == "__main__":
    unittest.main()
