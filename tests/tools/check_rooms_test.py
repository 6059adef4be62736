# SPDX-License-Identifier: Apache-2.0
"""tools/check-rooms on this tree, whose includes must keep to ARCHITECTURE.md's tables, and on
a small tree of its own, in which it names each include out of place and only those."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check-rooms"

MAP = """# Architecture

## The thing (`thing/`)

| room | holds | may include |
|---|---|---|
| `low/` | the bottom | - |
| `mid/` | the middle | `low/` |
| `high/` | the top | the rooms above |
"""

# (path, content, the problem the check must name, or None)
FILES = [
    ("thing/src/low/a.h", '#include "low/b.h"\n', None),
    ("thing/src/low/b.h", '#include "mid/c.h"\n', "low/ may not include mid/"),
    ("thing/src/mid/c.cpp", '#include "low/a.h"\n#include "velnor/x.h"\n', None),
    ("thing/src/mid/d.cpp", '#include "high/e.h"\n', "mid/ may not include high/"),
    ("thing/src/high/e.h", '#include "mid/c.h"\n#include "low/a.h"\n', None),
    ("thing/src/main.cpp", '#include "high/e.h"\n', None),
    ("thing/src/side/f.cpp", '#include "low/a.h"\n', "room side/ is not on the map"),
    ("thing/include/velnor/x.h", '#include "low/a.h"\n', "a public header includes a room"),
]


class CheckRoomsTest(unittest.TestCase):
    def test_this_tree_keeps_to_its_map(self):
        result = child_group.run([str(CHECK)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_names_every_include_out_of_place(self):
        with tempfile.TemporaryDirectory() as directory:
            root = Path(directory)
            (root / "ARCHITECTURE.md").write_text(MAP)
            for path, content, _ in FILES:
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(content)
            result = child_group.run([str(CHECK), str(root)], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            lines = result.stderr.splitlines()
            want = [(path, problem) for path, _, problem in FILES if problem]
            self.assertEqual(len(lines), len(want), result.stderr)
            for path, problem in want:
                self.assertTrue(any(path in line and problem in line for line in lines),
                                f"{path}: {problem}\n{result.stderr}")

    def test_a_map_without_tables_is_refused(self):
        with tempfile.TemporaryDirectory() as directory:
            (Path(directory) / "ARCHITECTURE.md").write_text("# Architecture\n")
            result = child_group.run([str(CHECK), directory], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("no table of rooms", result.stderr)


if __name__ == "__main__":
    unittest.main()
