#!/usr/bin/env python3
"""Checks the library layering of the source tree.

Each library folder may include its own headers, and the public headers (<folder>/include/<folder>/...)
of the libraries below it that ARCHITECTURE.md allows; never a library above it, never another library's
private headers (those beside its sources), never a path that climbs out with "..". The CMake DEPS of each
library must respect the same order. Tests, benchmarks and fuzz targets may include any public header;
tests under tests/<folder>/ may also include <folder>'s private headers by bare name (through the
<target>_internal target).

Usage: check-layering.py [--root DIR]; exit status 1 and one line per fault when the tree breaks a rule.
"""

import argparse
import os
import re
import sys

MODEL = ["core/geometry", "core/drawing", "core/document"]

# Direct permissions, bottom to top; a library may also use whatever those may use.
MAY_USE = {
    "util/json": [],
    "util/workers": [],
    "orvadb": [],
    "core/geometry": ["orvadb", "util/workers"],
    "core/drawing": ["core/geometry"],
    "core/document": ["core/drawing", "core/geometry"],
    "core/interaction": MODEL,
    "core/compute": MODEL,
    "core/render": MODEL,
    "core/commands": MODEL + ["core/interaction", "core/compute"],
    "text/shx": MODEL + ["util/json"],
    "export/pdf": MODEL + ["util/json", "text/shx"],
    # The PDF plot draws what the scene renderer emits.
    "export/plot": MODEL + ["util/json", "text/shx", "export/pdf", "core/render"],
    "import/dxf": MODEL + ["orvadb", "core/compute"],
    "import/dwg": MODEL + ["orvadb", "core/compute", "import/dxf"],
    "import/xref": MODEL + ["orvadb", "core/compute", "import/dxf", "import/dwg"],
    "exchange": MODEL,
    "lisp": MODEL + ["core/interaction"],
    "versions": MODEL,
    "cli": MODEL + ["core/commands", "core/interaction", "core/compute", "core/render", "orvadb", "import/dxf",
                    "import/dwg", "import/xref", "text/shx", "export/pdf", "export/plot", "exchange", "versions"],
    "mcp": MODEL + ["core/commands", "core/interaction", "core/compute", "core/render", "orvadb", "import/dxf",
                    "import/dwg", "util/json", "export/plot", "exchange"],
    "lisp_worker": ["lisp"],
}
# The GUI's parts, bottom to top: each may use every library above and the parts before it; the shell is the
# last part, and the rest of app/ (main.cpp) uses them all.
BELOW_APP = list(MAY_USE)
APP_PARTS = ["app/kit", "app/canvas", "app/flows", "app/commands", "app/print", "app/panels", "app/chrome", "app/versions", "app/input", "app/shell"]
for i, part in enumerate(APP_PARTS):
    MAY_USE[part] = BELOW_APP + APP_PARTS[:i]
MAY_USE["app"] = None  # everything above it
LIBS = list(MAY_USE)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def allowed_sets():
    out = {}
    for lib in LIBS:
        direct = MAY_USE[lib]
        if direct is None:
            out[lib] = set(LIBS[:LIBS.index(lib)])
            continue
        seen, todo = set(), list(direct)
        while todo:
            d = todo.pop()
            if d in seen:
                continue
            seen.add(d)
            todo.extend(MAY_USE[d] or [])
        out[lib] = seen
    return out


def library_of(path):
    """The library folder a path (relative to the root) lies in, or None."""
    best = None
    for lib in LIBS:
        if path == lib or path.startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best


def source_files(root):
    for top in LIBS + ["tests", "bench", "fuzz"]:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for folder, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if d != "corpus"]
            for f in files:
                if f.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(folder, f), root)


def public_header(root, lib, rest):
    return os.path.isfile(os.path.join(root, lib, "include", lib, rest))


def private_header(root, lib, name):
    return os.path.isfile(os.path.join(root, lib, name))


def check_includes(root, allowed):
    faults = []
    for path in sorted(set(source_files(root))):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        top = path.split("/")[0]
        own = None if top in ("tests", "bench", "fuzz") else library_of(path)
        tested = library_of(os.path.dirname(path)[len("tests/"):]) if top == "tests" else None
        here = os.path.dirname(path)
        for inc in INCLUDE.findall(text):
            where = f"{path}: #include \"{inc}\""
            if ".." in inc.split("/"):
                faults.append(f"{where}: a relative path out of the folder")
                continue
            target = library_of(inc)
            if target and "/" in inc[len(target):]:
                rest = inc[len(target) + 1:]
                if own is not None and target != own and target not in allowed[own]:
                    faults.append(f"{where}: {own} may not use {target} (up or across the layering)")
                elif not public_header(root, target, rest):
                    if private_header(root, target, rest):
                        faults.append(f"{where}: private header of {target}")
                    else:
                        faults.append(f"{where}: no such public header")
                continue
            if own is None and inc.startswith("test_support/"):
                if not os.path.isfile(os.path.join(root, "tests/support/include", inc)):
                    faults.append(f"{where}: no such test support header")
                continue
            # A bare name: a header beside the including file, or the tested library's private header.
            if os.path.isfile(os.path.join(root, here, inc)):
                continue
            if tested and private_header(root, tested, inc):
                continue
            # The GUI tests of every part share the fixtures beside the shell's tests.
            if path.startswith("tests/app/") and os.path.isfile(os.path.join(root, "tests/app", inc)):
                continue
            if own and private_header(root, own, inc):
                continue
            faults.append(f"{where}: not a header of this folder (name public headers by their library path)")
    return faults


def check_cmake_deps(root, allowed):
    target_folder, deps = {}, {}
    call = re.compile(r"orv_library\(\s*(\w+)([^)]*)\)", re.S)
    for lib in LIBS:
        cm = os.path.join(root, lib, "CMakeLists.txt")
        if not os.path.isfile(cm):
            continue
        with open(cm, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        for name, args in call.findall(text):
            target_folder[name] = lib
            words = args.split()
            if "DEPS" in words:
                deps[name] = [w for w in words[words.index("DEPS") + 1:] if w.isidentifier()]
    faults = []
    for name, used in sorted(deps.items()):
        lib = target_folder[name]
        for dep in used:
            internal = dep.endswith("_internal")
            base = dep[:-len("_internal")] if internal else dep
            folder = target_folder.get(base)
            if folder and folder != lib and folder not in allowed[lib]:
                faults.append(f"{lib}/CMakeLists.txt: {name} links {dep}: {lib} may not use {folder}")
            elif internal:
                faults.append(f"{lib}/CMakeLists.txt: {name} links {dep}, another library's private headers")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    root = os.path.abspath(parser.parse_args().root)
    allowed = allowed_sets()
    faults = check_includes(root, allowed) + check_cmake_deps(root, allowed)
    for f in faults:
        print(f)
    if faults:
        print(f"layering: {len(faults)} fault(s)")
        return 1
    print("layering: every include and library link follows the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
