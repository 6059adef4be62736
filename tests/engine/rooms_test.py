# SPDX-License-Identifier: Apache-2.0
"""The engine's rooms include only downward, as ARCHITECTURE.md draws them.

Each folder of engine/src may include its own headers and those of the rooms listed before it
here; the public headers under engine/include include no room. A file outside every room, or a
room missing from this list, fails too, so that the list stays the map of the tree.
"""

import re
import sys
import unittest
from pathlib import Path

ENGINE = Path(__file__).resolve().parents[2] / "engine"
# Lowest first: a room may include the rooms before it.
ROOMS = ["memory", "threads", "classic", "blocked", "sets", "registry", "run"]
# Files of engine/src that belong to no room, left to their owners.
OUTSIDE = {"figure_text.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in (".h", ".cpp", ".in"))


def included_rooms(path):
    """Yields (line, room) for each include of path that names a room."""
    text = path.read_text(encoding="utf-8")
    for match in INCLUDE.finditer(text):
        room = match.group(1).split("/")[0]
        if room in ROOMS:
            yield text.count("\n", 0, match.start()) + 1, match.group(1), room


class EngineRooms(unittest.TestCase):
    def test_every_file_is_in_a_listed_room(self):
        strays = []
        for path in sources(ENGINE / "src"):
            relative = path.relative_to(ENGINE / "src")
            if len(relative.parts) == 1:
                if relative.name not in OUTSIDE:
                    strays.append(str(relative))
            elif relative.parts[0] not in ROOMS:
                strays.append(str(relative))
        self.assertEqual(strays, [], "files outside the listed rooms")

    def test_rooms_include_only_themselves_and_rooms_below(self):
        upward = []
        for path in sources(ENGINE / "src"):
            relative = path.relative_to(ENGINE / "src")
            if relative.parts[0] not in ROOMS:
                continue
            own = ROOMS.index(relative.parts[0])
            for line, header, room in included_rooms(path):
                if ROOMS.index(room) > own:
                    upward.append(f"{relative}:{line} includes {header}")
        self.assertEqual(upward, [], "includes that point up")

    def test_public_headers_include_no_room(self):
        inward = [
            f"{path.relative_to(ENGINE)}:{line} includes {header}"
            for path in sources(ENGINE / "include")
            for line, header, _ in included_rooms(path)
        ]
        self.assertEqual(inward, [], "public headers that include the engine's rooms")


if __name__ == "__main__":
    sys.exit(unittest.main())
