# SPDX-License-Identifier: Apache-2.0
"""The manual pages have the sections a Debian user expects, render without warnings, and say
what the README says: the runner's options (every one --help lists, in the page and in the
README's table), the exit statuses, and the dialog's one-instance rule."""

import os
import re
import subprocess
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BENCH = os.environ["VELNOR_BENCH"]
BENCH_PAGE = Path(os.environ["VELNOR_MAN_DIR"]) / "velnor-bench.1"
DIALOG_PAGE = ROOT / "packaging" / "velnor.1"
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "EXIT STATUS", "ENVIRONMENT",
            "EXAMPLES", "SEE ALSO"]


def plain(roff):
    """The page's text with roff's requests, font changes and escaped hyphens undone."""
    text = re.sub(r"^\.[A-Za-z]{1,2} ?", "", roff, flags=re.M)
    return re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-")


def sections(roff):
    """Returns {heading: roff} of a page's .SH sections, in order."""
    parts = re.split(r'^\.SH "?([^"\n]*)"?$', roff, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def readme_section(heading):
    """Returns a README section: from its '## ' heading to the next one."""
    text = (ROOT / "README.md").read_text()
    start = text.index(f"\n## {heading}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def long_options(text):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", text))


def listed_statuses(section):
    """The statuses an EXIT STATUS section lists, one tagged paragraph each."""
    return {int(status) for status in re.findall(r"^\.TP\n\.B (\d+)$", section, flags=re.M)}


def mentioned_statuses(text):
    return {int(status) for status in re.findall(r"\bstatus (\d+)", text)}


class ManPagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = {"velnor-bench": BENCH_PAGE.read_text(), "velnor": DIALOG_PAGE.read_text()}
        cls.help = subprocess.run([BENCH, "--help"], capture_output=True, text=True,
                                  check=True).stdout

    def test_each_page_has_the_expected_sections_and_renders_cleanly(self):
        for name, roff in self.pages.items():
            with self.subTest(page=name):
                self.assertEqual(list(sections(roff)), SECTIONS)
                for heading, body in sections(roff).items():
                    self.assertTrue(body.strip(), f"{name}(1) has an empty {heading}")
                done = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8"], input=roff,
                                      capture_output=True, text=True)
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_every_runner_option_is_in_the_page_and_the_readme_table(self):
        option_lines = [line for line in self.help.splitlines()
                        if re.match(r"\s+(-\w, ?)?--", line)]
        in_help = {re.search(r"--[a-z][a-z0-9-]*", line).group() for line in option_lines}
        self.assertIn("--order", in_help)
        in_page = long_options(plain(sections(self.pages["velnor-bench"])["OPTIONS"]))
        self.assertEqual(in_help - in_page, set(), "options missing from velnor-bench(1)")
        table_rows = re.findall(r"^\| `(--[a-z][a-z0-9-]*)",
                                readme_section("The command-line runner"), flags=re.M)
        self.assertEqual(set(table_rows), in_help,
                         "the README's options table and velnor-bench --help differ")

    def test_the_exit_statuses_agree_with_the_readme(self):
        cases = [("velnor-bench", "The command-line runner"), ("velnor", "The dialog")]
        for page, heading in cases:
            with self.subTest(page=page):
                listed = listed_statuses(sections(self.pages[page])["EXIT STATUS"])
                self.assertIn(0, listed)
                self.assertEqual(listed - {0}, mentioned_statuses(readme_section(heading)))

    def test_the_dialog_page_states_the_readmes_one_instance_rule(self):
        rule = re.search(r"One instance per ([^:(]+)", readme_section("The dialog"))
        self.assertIsNotNone(rule, "the README's dialog section states no one-instance rule")
        page = " ".join(plain(sections(self.pages["velnor"])["DESCRIPTION"]).split())
        self.assertIn(f"per {rule.group(1).strip()}", page)


if __name__ == "__main__":
    unittest.main()
