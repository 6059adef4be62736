# SPDX-License-Identifier: Apache-2.0
"""The manual pages have the sections a Debian user expects, render without warnings, and say
what the guides under docs/ say: the runner's and velnor-fleet's options (every one --help
lists, in the page and in the guide), the exit statuses, and the dialog's one-instance rule."""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

ROOT = Path(__file__).resolve().parents[2]
BENCH = os.environ["VELNOR_BENCH"]
BENCH_PAGE = Path(os.environ["VELNOR_MAN_DIR"]) / "velnor-bench.1"
DIALOG_PAGE = ROOT / "packaging" / "velnor.1"
FLEET_PAGE = ROOT / "packaging" / "velnor-fleet.1"
# Built only where MPI is found; its page is checked against its --help only then.
FLEET = os.environ.get("VELNOR_FLEET")
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "EXIT STATUS", "ENVIRONMENT",
            "EXAMPLES", "SEE ALSO"]
# The dialog also says what the signals that end it do, before the statuses they end it with.
# The runner's page also lists the systemd units that run it.
BENCH_SECTIONS = SECTIONS[:SECTIONS.index("EXAMPLES")] + ["FILES"] + SECTIONS[SECTIONS.index("EXAMPLES"):]
PAGE_SECTIONS = {"velnor-bench": BENCH_SECTIONS, "velnor-fleet": SECTIONS,
                 "velnor": SECTIONS[:SECTIONS.index("EXIT STATUS")] + ["SIGNALS"]
                 + SECTIONS[SECTIONS.index("EXIT STATUS"):]}


def plain(roff):
    """The page's text with roff's requests, font changes and escaped hyphens undone."""
    text = re.sub(r"^\.[A-Za-z]{1,2} ?", "", roff, flags=re.M)
    return re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-")


def sections(roff):
    """Returns {heading: roff} of a page's .SH sections, in order."""
    parts = re.split(r'^\.SH "?([^"\n]*)"?$', roff, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def guide(name):
    """Returns the text of a guide under docs/."""
    return (ROOT / "docs" / name).read_text()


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
        cls.pages = {"velnor-bench": BENCH_PAGE.read_text(), "velnor": DIALOG_PAGE.read_text(),
                     "velnor-fleet": FLEET_PAGE.read_text()}
        cls.help = child_group.run([BENCH, "--help"], capture_output=True, text=True,
                                   check=True).stdout

    def test_each_page_has_the_expected_sections_and_renders_cleanly(self):
        for name, roff in self.pages.items():
            with self.subTest(page=name):
                self.assertEqual(list(sections(roff)), PAGE_SECTIONS[name])
                for heading, body in sections(roff).items():
                    self.assertTrue(body.strip(), f"{name}(1) has an empty {heading}")
                done = child_group.run(["groff", "-man", "-ww", "-z", "-Tutf8"], input=roff,
                                       capture_output=True, text=True)
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_every_runner_option_is_in_the_page_and_the_guides_table(self):
        option_lines = [line for line in self.help.splitlines()
                        if re.match(r"\s+(-\w, ?)?--", line)]
        in_help = {re.search(r"--[a-z][a-z0-9-]*", line).group() for line in option_lines}
        self.assertIn("--order", in_help)
        in_page = long_options(plain(sections(self.pages["velnor-bench"])["OPTIONS"]))
        self.assertEqual(in_help - in_page, set(), "options missing from velnor-bench(1)")
        table_rows = re.findall(r"^\| `(--[a-z][a-z0-9-]*)",
                                guide("runner.md"), flags=re.M)
        self.assertEqual(set(table_rows), in_help,
                         "docs/runner.md's options table and velnor-bench --help differ")

    def test_every_fleet_option_is_in_its_page_and_its_guide(self):
        if FLEET is None:
            self.skipTest("velnor-fleet is not built here (no MPI)")
        # --help starts MPI. Open MPI refuses root unless told, and keeps allocations to the
        # end that the sanitizer preset's leak check would count.
        asan = os.environ.get("ASAN_OPTIONS", "")
        environment = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1",
                           OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
                           ASAN_OPTIONS=f"{asan}:detect_leaks=0" if asan else "detect_leaks=0")
        help_text = child_group.run([FLEET, "--help"], capture_output=True, text=True, check=True,
                                    env=environment, timeout=60).stdout
        own = {re.search(r"--[a-z][a-z0-9-]*", line).group() for line in help_text.splitlines()
               if re.match(r"\s+(-\w, ?)?--", line)}
        self.assertIn("--merge", own)
        # Its own options, and the runner's that the help names as given to every rank.
        in_help = long_options(help_text)
        self.assertIn("--order", in_help - own)
        in_page = long_options(plain(sections(self.pages["velnor-fleet"])["OPTIONS"]))
        self.assertEqual(in_help - in_page, set(), "options missing from velnor-fleet(1)")
        text = guide("fleet.md")
        self.assertEqual(in_help - {"--help", "--version"} - long_options(text), set(),
                         "options of velnor-fleet --help missing from docs/fleet.md")
        table_rows = set(re.findall(r"^\| `(--[a-z][a-z0-9-]*)", text, flags=re.M))
        self.assertEqual(table_rows, own - {"--help", "--version"},
                         "docs/fleet.md's options table and velnor-fleet --help differ")

    def test_the_exit_statuses_agree_with_the_guides(self):
        cases = [("velnor-bench", "runner.md"), ("velnor", "dialog.md"),
                 ("velnor-fleet", "fleet.md")]
        for page, name in cases:
            with self.subTest(page=page):
                listed = listed_statuses(sections(self.pages[page])["EXIT STATUS"])
                self.assertIn(0, listed)
                self.assertEqual(listed - {0}, mentioned_statuses(guide(name)) - {0})

    def test_the_runners_page_lists_every_unit_the_package_ships(self):
        shipped = {unit.name for unit in (ROOT / "packaging" / "systemd").iterdir()}
        self.assertIn("velnor-check.timer", shipped)
        files = plain(sections(self.pages["velnor-bench"])["FILES"])
        self.assertEqual(set(re.findall(r"/usr/lib/systemd/system/(\S+)$", files, flags=re.M)),
                         shipped)

    def test_the_dialog_page_states_the_guides_one_instance_rule(self):
        rule = re.search(r"One instance per ([^:(]+)", guide("dialog.md"))
        self.assertIsNotNone(rule, "docs/dialog.md states no one-instance rule")
        page = " ".join(plain(sections(self.pages["velnor"])["DESCRIPTION"]).split())
        self.assertIn(f"per {rule.group(1).strip()}", page)

    def test_the_dialog_page_handles_the_signals_the_guide_names(self):
        in_guide = set(re.findall(r"\bSIG[A-Z]+\b", guide("dialog.md")))
        self.assertIn("SIGTERM", in_guide)
        in_page = set(re.findall(r"\bSIG[A-Z]+\b", plain(sections(self.pages["velnor"])["SIGNALS"])))
        self.assertEqual(in_page, in_guide)


if __name__ == "__main__":
    unittest.main()
