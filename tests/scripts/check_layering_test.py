#!/usr/bin/env python3
"""The layering check fails on an upward include, a private header of another library, a path out of the
folder and an upward CMake link, and passes a tree that keeps the rules."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layering.py")


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="orv-layering-")
        self.root = self.tmp.name
        write(self.root, "core/geometry/include/core/geometry/types.h", "#pragma once\n")
        write(self.root, "core/geometry/kernel.h", "#pragma once\n")
        write(self.root, "util/workers/include/util/workers/parallel_for.h", "#pragma once\n")
        write(self.root, "util/workers/CMakeLists.txt", "orv_library(orv_workers)\n")
        write(self.root, "core/geometry/types.cpp",
              '#include "core/geometry/types.h"\n#include "kernel.h"\n#include "util/workers/parallel_for.h"\n')
        write(self.root, "core/geometry/CMakeLists.txt", "orv_library(orv_geometry DEPS orv_workers)\n")
        write(self.root, "core/drawing/include/core/drawing/layer_table.h", '#include "core/geometry/types.h"\n')
        write(self.root, "core/drawing/block_internal.h", "#pragma once\n")
        write(self.root, "core/drawing/CMakeLists.txt", "orv_library(orv_drawing DEPS orv_geometry)\n")
        write(self.root, "core/commands/include/core/commands/command_reply.h", "#pragma once\n")
        write(self.root, "core/commands/CMakeLists.txt", "orv_library(orv_commands DEPS orv_drawing)\n")
        write(self.root, "tests/core/drawing/block_test.cpp", '#include "block_internal.h"\n')
        # Two of the GUI's parts, one above the other, and the shell's header.
        write(self.root, "app/canvas/include/app/canvas/canvas.h", '#include "core/commands/command_reply.h"\n')
        write(self.root, "app/canvas/CMakeLists.txt", "orv_library(orv_app_canvas DEPS orv_commands)\n")
        write(self.root, "app/input/include/app/input/input.h", '#include "app/canvas/canvas.h"\n')
        write(self.root, "app/input/CMakeLists.txt", "orv_library(orv_app_input DEPS orv_app_canvas)\n")
        write(self.root, "app/shell/include/app/shell/app.h", '#include "app/input/input.h"\n')
        write(self.root, "app/shell/CMakeLists.txt", "orv_library(orv_app_shell DEPS orv_app_input)\n")
        write(self.root, "app/main.cpp", '#include "app/shell/app.h"\n')

    def tearDown(self):
        self.tmp.cleanup()

    def run_check(self):
        r = subprocess.run([sys.executable, SCRIPT, "--root", self.root], capture_output=True, text=True)
        return r.returncode, r.stdout

    def test_a_tree_that_keeps_the_rules_passes(self):
        self.assertEqual(self.run_check()[0], 0)

    def test_each_fault_fails_with_its_reason(self):
        cases = [
            ("core/geometry/bad.cpp", '#include "core/commands/command_reply.h"\n',
             "core/geometry may not use core/commands"),
            ("core/commands/bad.cpp", '#include "core/drawing/block_internal.h"\n', "private header of core/drawing"),
            ("core/commands/bad.cpp", '#include "block_internal.h"\n', "not a header of this folder"),
            ("core/commands/bad.cpp", '#include "../drawing/block_internal.h"\n', "a relative path out of the folder"),
            ("tests/core/commands/bad_test.cpp", '#include "core/drawing/block_internal.h"\n',
             "private header of core/drawing"),
            ("core/geometry/CMakeLists.txt", "orv_library(orv_geometry DEPS orv_drawing)\n",
             "core/geometry may not use core/drawing"),
            ("util/workers/bad.cpp", '#include "core/geometry/types.h"\n', "util/workers may not use core/geometry"),
            ("util/workers/CMakeLists.txt", "orv_library(orv_workers DEPS orv_geometry)\n",
             "util/workers may not use core/geometry"),
            ("core/commands/CMakeLists.txt", "orv_library(orv_commands DEPS orv_drawing_internal)\n",
             "another library's private headers"),
            ("app/canvas/canvas_view.cpp", '#include "app/input/input.h"\n', "app/canvas may not use app/input"),
            ("app/input/key_input.cpp", '#include "app/shell/app.h"\n', "app/input may not use app/shell"),
            ("app/canvas/CMakeLists.txt", "orv_library(orv_app_canvas DEPS orv_app_input)\n",
             "app/canvas may not use app/input"),
        ]
        for path, text, reason in cases:
            with self.subTest(path=path, text=text):
                full = os.path.join(self.root, path)
                before = open(full, encoding="utf-8").read() if os.path.exists(full) else None
                write(self.root, path, text)
                code, out = self.run_check()
                self.assertEqual(code, 1, out)
                self.assertIn(reason, out)
                if before is None:
                    os.remove(full)
                else:
                    write(self.root, path, before)


if __name__ == "__main__":
    unittest.main()
