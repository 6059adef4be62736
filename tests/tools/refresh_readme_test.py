# SPDX-License-Identifier: Apache-2.0
"""tools/refresh-readme on a small README of its own: the blocks between markers are the
commands' output and nothing else changes; a failing command, or a marker without its partner,
changes nothing at all, the picture included."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
BUILD = Path(os.environ["VELNOR_BENCH"]).resolve().parents[1]

GOOD = """# A README

Some prose that stays.

<!-- refresh-readme output: velnor-bench --order 10 -->
stale
<!-- /refresh-readme -->

More prose.

<!-- refresh-readme session:
velnor-bench --order 10 --json > ten.json
tools/compare ten.json ten.json
-->
<!-- /refresh-readme -->
"""
PICTURE = """
<!-- refresh-readme picture docs/tiny.svg: velnor-bench --orders 10,20 --json -->
<!-- /refresh-readme -->
"""


class RefreshReadmeTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)
        self.readme = self.dir / "README.md"

    def refresh(self, text):
        self.readme.write_text(text)
        return subprocess.run([str(TOOLS / "refresh-readme"), "--readme", str(self.readme),
                               "--build", str(BUILD), "--no-build", "--machine", "Test machine"],
                              capture_output=True, text=True)

    def test_blocks_take_the_commands_output_and_the_prose_stays(self):
        done = self.refresh(GOOD + PICTURE)
        self.assertEqual(done.returncode, 0, done.stderr)
        text = self.readme.read_text()
        for prose in ("# A README\n\nSome prose that stays.\n\n", "\n\nMore prose.\n\n"):
            self.assertIn(prose, text)
        self.assertNotIn("stale", text)
        self.assertRegex(text, r"<!-- refresh-readme output: velnor-bench --order 10 -->\n```\n"
                         r"Mflop/s: \S+\nTime: \S+\nNorm Res: 0\.4400\n"
                         r"Precision: 2\.22044605e-16\n```\n<!-- /refresh-readme -->")
        self.assertIn("```sh\nvelnor-bench --order 10 --json > ten.json\n"
                      "tools/compare ten.json ten.json\n```", text)
        self.assertRegex(text, r"\n +10 +classic +1 +1 .* too-few\n")
        self.assertTrue((self.dir / "docs" / "tiny.svg").read_text().startswith("<?xml"))
        self.assertIn("Test machine", text)
        # A second refresh finds the same blocks: the markers survive their own output.
        again = self.refresh(text)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(len(re.findall("<!-- /refresh-readme -->", self.readme.read_text())), 3)

    def test_a_failure_anywhere_changes_nothing(self):
        cases = [
            ("a failing command", GOOD + PICTURE
             + "<!-- refresh-readme output: velnor-bench --order 0 -->\n<!-- /refresh-readme -->\n",
             "block 4 (output)"),
            ("a marker without its end", PICTURE + GOOD + "<!-- refresh-readme output: true -->\n",
             "marker"),
            ("an unknown kind", PICTURE + "<!-- refresh-readme table: true -->\n"
             "<!-- /refresh-readme -->\n", "unknown kind 'table'"),
        ]
        for name, text, said in cases:
            with self.subTest(name):
                done = self.refresh(text)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(self.readme.read_text(), text)
                self.assertFalse((self.dir / "docs").exists())
                message = done.stderr.splitlines()[-1]
                self.assertIn(said, message)
                self.assertTrue(message.endswith("the README is unchanged"), message)


if __name__ == "__main__":
    unittest.main()
