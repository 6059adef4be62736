# SPDX-License-Identifier: Apache-2.0
"""Every option, exit status and report field is described in exactly one guide: each program's
options and exit statuses in the rows of its tables (the options its --help lists, the statuses
its code defines), each in one row of one page; every field of every report in docs/json.md's
tables, which are those its JSON Schema makes, and in no other page's. The README stays a few
screens long, with its parts."""

import json
import os
import re
import sys
import unittest

from guide_tables import OPTION, PROGRAMS, ROOT, described, pages, tables

sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import child_group  # noqa: E402 (found through the lines above)
import schema_fields  # noqa: E402

BENCH = os.environ["VELNOR_BENCH"]
# Built only where MPI is found.
FLEET = os.environ.get("VELNOR_FLEET")
FIELDS = re.compile(r"^<!-- refresh-readme fields: (\S+) -->\n(.*?)^<!-- /refresh-readme -->$",
                    re.M | re.S)


def own_options(help_text):
    """The long options a --help lists, one a line."""
    return {re.search(r"--[a-z][a-z0-9-]*", line).group() for line in help_text.splitlines()
            if re.match(r"\s+(-\w, ?)?--", line)}


def fleet_help():
    # --help starts MPI: Open MPI refuses root unless told, and keeps allocations to the end
    # that the sanitizer preset's leak check would count.
    asan = os.environ.get("ASAN_OPTIONS", "")
    environment = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
                       ASAN_OPTIONS=f"{asan}:detect_leaks=0" if asan else "detect_leaks=0")
    return child_group.run([FLEET, "--help"], capture_output=True, text=True, check=True,
                           env=environment, timeout=60).stdout


def schema_keys():
    """Every key any report may hold."""
    keys = set()

    def walk(node):
        if isinstance(node, dict):
            keys.update(node.get("properties", {}))
            for each in node.values():
                walk(each)
        elif isinstance(node, list):
            for each in node:
                walk(each)
    for path in schema_fields.SCHEMAS.glob("*.schema.json"):
        walk(json.loads(path.read_text()))
    return keys


class GuidesTest(unittest.TestCase):
    def test_every_option_is_described_in_one_row_of_one_guide(self):
        helps = {"velnor-bench": child_group.run([BENCH, "--help"], capture_output=True,
                                                 text=True, check=True).stdout}
        if FLEET is not None:
            helps["velnor-fleet"] = fleet_help()
        options = described("option")
        # The dialog takes none of its own: Qt's apply.
        self.assertEqual(set(options) - {"velnor-fleet"}, {"velnor-bench"})
        for program, help_text in helps.items():
            with self.subTest(program):
                in_help = own_options(help_text)
                self.assertIn("--help", in_help)
                self.assertEqual(set(options[program]), in_help,
                                 f"the guides' tables of {program}'s options and its --help differ")
                twice = {option: where for option, where in options[program].items()
                         if len(where) > 1}
                self.assertEqual(twice, {}, f"{program}'s options described more than once")
        # An option's row anywhere else would describe it again.
        stray = [f"{page.relative_to(ROOT)}:{number}: {row[0]}" for page in pages()
                 for header, rows in tables(page)
                 if header[0] not in {f"{program} option" for program in PROGRAMS}
                 for number, row in rows if OPTION.match(row[0])]
        self.assertEqual(stray, [])

    def test_every_exit_status_is_described_in_one_row_of_one_guide(self):
        statuses = described("exit status")
        self.assertEqual(set(statuses), set(PROGRAMS))
        for program, rows in statuses.items():
            with self.subTest(program):
                self.assertIn(0, rows)
                self.assertEqual({status: where for status, where in rows.items()
                                  if len(where) > 1}, {})
                pages_of = {where.split(":")[0] for each in rows.values() for where in each}
                self.assertEqual(len(pages_of), 1, f"{program}'s statuses are split: {pages_of}")
        defined = (ROOT / "cli" / "include" / "velnor" / "runner" / "exit_status.h").read_text()
        self.assertEqual(set(statuses["velnor-bench"]),
                         {int(n) for n in re.findall(r"kExit\w+ = (\d+);", defined)})

    def test_docs_json_md_holds_the_tables_the_schemas_make(self):
        blocks = {page.name: FIELDS.findall(page.read_text()) for page in pages()}
        self.assertEqual({name for name, found in blocks.items() if found}, {"json.md"})
        names = [name for name, _ in blocks["json.md"]]
        self.assertEqual(sorted(names), schema_fields.names())
        for name, body in blocks["json.md"]:
            with self.subTest(name):
                self.assertEqual(body, schema_fields.tables(name),
                                 f"docs/json.md's fields of {name} are out of step with its "
                                 "schema: run tools/refresh-readme docs/json.md")
        keys = schema_keys()
        self.assertIn("normalised_residual", keys)
        stray = [f"{page.relative_to(ROOT)}:{number}: {row[0]}"
                 for page in pages() if page.name != "json.md"
                 for _, rows in tables(page) for number, row in rows
                 if re.fullmatch(r"`([a-z_]+)`", row[0]) and row[0].strip("`") in keys]
        self.assertEqual(stray, [], "report fields described outside docs/json.md")

    def test_the_readme_is_short_and_has_its_parts(self):
        text = (ROOT / "README.md").read_text()
        self.assertLessEqual(len(text.splitlines()), 400)
        headings = re.findall(r"^## (.+)$", text, flags=re.M)
        parts = ["Quick start", "Reading the figures", "Examples", "Guides"]
        self.assertEqual([heading for heading in headings if heading in parts], parts)
        for line in ("tools/run-benchmark   # installs what is missing, builds, runs the dialog "
                     "(or the runner without a display)",
                     "tools/run-tests       # installs what is missing, builds every preset, "
                     "runs every test"):
            self.assertIn(f"\n{line}\n", text)
        samples = re.findall(r"^<!-- refresh-readme output: (.+?) -->$", text, flags=re.M)
        for command in ("velnor-bench", "velnor-bench --check", "velnor-bench --stress",
                        "velnor-fleet"):
            with self.subTest(command):
                self.assertTrue(any(command in sample for sample in samples), samples)
        self.assertIn("](docs/sweep.svg)", text)
        for name in ("Mflop/s", "Time", "Norm Res", "Precision"):
            self.assertIn(f"- **{name}**: ", text)


if __name__ == "__main__":
    unittest.main()
