# SPDX-License-Identifier: Apache-2.0
"""tools/check-format's licence-line check, run in a small repository of its own: it names the
tracked sources that lack the line, and only those."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import child_group  # noqa: E402 (found through the line above)

ROOT = Path(__file__).resolve().parents[2]
CXX = "// SPDX-License-Identifier: Apache-2.0\n"
HASH = "# SPDX-License-Identifier: Apache-2.0\n"

# (path, content, whether the check must name it)
FILES = [
    ("src/good.cpp", CXX + "int f();\n", False),
    ("src/good.h.in", CXX + "#pragma once\n", False),
    ("src/no_line.cpp", "int g();\n", True),
    ("src/second_line.h", "#pragma once\n" + CXX, True),
    ("src/other_licence.h", "// SPDX-License-Identifier: MIT\n#pragma once\n", True),
    ("CMakeLists.txt", HASH + "project(x)\n", False),
    ("sub/CMakeLists.txt", "add_library(y)\n", True),
    ("cmake/Options.cmake", "set(Z 1)\n", True),
    ("tools/good-script", "#!/usr/bin/env bash\n" + HASH + "true\n", False),
    ("tools/bare-script", "#!/usr/bin/env bash\ntrue\n", True),
    ("tools/helper.py", '"""A helper."""\n', True),
    ("tools/good.py", HASH + '"""A helper."""\n', False),
    ("tools/runnable.py", "#!/usr/bin/python3\n" + HASH + "pass\n", False),
    ("notes.txt", "no licence line, not a source\n", False),
    ("data.json", "{}\n", False),
]


def git(directory, *args):
    child_group.run(["git", "-C", str(directory), *args], check=True, capture_output=True)


class LicenceLineTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.repo = Path(self.scratch.name)
        (self.repo / "tools").mkdir()
        shutil.copy(ROOT / "tools" / "check-format", self.repo / "tools" / "check-format")
        shutil.copy(ROOT / ".clang-format", self.repo / ".clang-format")
        for path, content, _ in FILES:
            (self.repo / path).parent.mkdir(parents=True, exist_ok=True)
            (self.repo / path).write_text(content)
        git(self.repo, "init", "-q")
        git(self.repo, "add", ".")
        # An untracked file is not the repository's: it is not checked.
        (self.repo / "src" / "untracked.cpp").write_text("int h();\n")

    def tearDown(self):
        self.scratch.cleanup()

    def check(self):
        return child_group.run([str(self.repo / "tools" / "check-format")], capture_output=True,
                               text=True)

    def test_the_check_names_exactly_the_sources_without_the_line(self):
        done = self.check()
        self.assertEqual(done.returncode, 1, done.stderr)
        named = [line.strip() for line in done.stderr.splitlines()[1:]]
        expected = sorted(path for path, _, missing in FILES if missing)
        self.assertEqual(sorted(named), expected, done.stderr)
        self.assertIn("SPDX-License-Identifier: Apache-2.0", done.stderr.splitlines()[0])
        self.assertEqual(done.stdout, "")

    def test_the_check_passes_once_every_source_has_the_line(self):
        for path, content, missing in FILES:
            if missing:
                line = CXX if path.endswith((".cpp", ".h")) else HASH
                if content.startswith("#!"):
                    shebang, rest = content.split("\n", 1)
                    fixed = shebang + "\n" + line + rest
                else:
                    fixed = line + content
                (self.repo / path).write_text(fixed)
        done = self.check()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")


if __name__ == "__main__":
    unittest.main()
