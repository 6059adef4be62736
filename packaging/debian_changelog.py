# SPDX-License-Identifier: Apache-2.0
"""Writes a package's Debian changelog from the release notes (NEWS.md): one entry per release,
newest first, its list items as the entry's changes."""

import argparse
import datetime
import email.utils
import re
import sys
import textwrap
from pathlib import Path

HEADING = re.compile(r"^## (?P<version>\S+) \((?P<date>[^)]*)\)$")
# Debian's changelog lines stay within 80 columns; lintian counts one more than the file holds.
WIDTH = 78


class NotesError(Exception):
    """The release notes are not in the form this tool reads."""


def releases(text):
    """Returns the notes' releases, newest first, as (version, date, [item text])."""
    found = []
    item = None
    for number, line in enumerate(text.splitlines(), start=1):
        heading = HEADING.match(line)
        if heading:
            try:
                day = datetime.date.fromisoformat(heading["date"])
            except ValueError:
                raise NotesError(f"line {number}: '{heading['date']}' is not a date "
                                 "(YYYY-MM-DD)") from None
            found.append((heading["version"], day, []))
            item = None
        elif line.startswith("## "):
            raise NotesError(f"line {number}: a release's heading is '## VERSION (YYYY-MM-DD)'")
        elif not found or line.startswith("#"):
            continue  # the page's title and introduction
        elif line.startswith("- "):
            item = [line[2:].strip()]
            found[-1][2].append(item)
        elif line.startswith("  ") and item is not None and line.strip():
            item.append(line.strip())
        elif line.strip():
            raise NotesError(f"line {number}: text outside a release's list")
        else:
            item = None
    for version, _, items in found:
        if not items:
            raise NotesError(f"release {version} lists nothing")
    # Inline code marks are for the page; the changelog is plain text.
    return [(version, day, [" ".join(parts).replace("`", "") for parts in items])
            for version, day, items in found]


def changelog(package, version, maintainer, notes):
    """Returns the changelog text of the package at the version from the notes' releases."""
    if not notes:
        raise NotesError("the release notes hold no release")
    if notes[0][0] != version:
        raise NotesError(f"the newest release is {notes[0][0]}, not the project's version "
                         f"{version}")
    entries = []
    for release, day, items in notes:
        moment = datetime.datetime.combine(day, datetime.time(), datetime.timezone.utc)
        changes = [textwrap.fill(item, WIDTH, initial_indent="  * ", subsequent_indent="    ",
                                 break_long_words=False, break_on_hyphens=False)
                   for item in items]
        entries.append(f"{package} ({release}) unstable; urgency=medium\n\n"
                       + "\n".join(changes)
                       + f"\n\n -- {maintainer}  {email.utils.format_datetime(moment)}\n")
    return "\n".join(entries)


class OneLineParser(argparse.ArgumentParser):
    """An argument parser whose usage errors are one line, as every other error of the tool."""

    def error(self, message):
        self.exit(2, f"{self.prog}: {message}\n")


def main(argv):
    parser = OneLineParser(prog="debian_changelog.py", description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True)
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--maintainer", required=True, help="name <address>")
    parser.add_argument("notes", type=Path, help="the release notes")
    parser.add_argument("output", type=Path, help="the changelog to write")
    args = parser.parse_args(argv)
    try:
        text = changelog(args.package, args.version, args.maintainer,
                         releases(args.notes.read_text(encoding="utf-8")))
        args.output.write_text(text, encoding="utf-8")
    except NotesError as error:
        print(f"{args.notes}: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"debian_changelog.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
