#!/usr/bin/env python3
"""Compares the literals of the GUI's sources between a commit and the work tree.

A change that only moves code and edits member paths and includes keeps every string, character and number
literal: this lists the literals that appear a different number of times in the C++ sources of the given
folders (include lines and comments left out), and exits 1 when there is one.

Usage: compare-literals.py BASE[..REV] [FOLDER ...]   (REV: the work tree when not given; default folders:
app tests/app)
"""

import collections
import re
import subprocess
import sys

TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/'                          # comments
    r'|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"'             # raw strings
    r'|"(?:\\.|[^"\\\n])*"'                         # strings
    r"|'(?:\\.|[^'\\\n])+'"                         # characters
    r"|\b(?:0[xX][\dA-Fa-f']+|0[bB][01']+|\d[\d']*(?:\.\d*)?(?:[eE][+-]?\d+)?)[A-Za-z]*"  # numbers
    r"|\.\d+(?:[eE][+-]?\d+)?[fF]?\b"
    r'|\b[A-Za-z_]\w*\b',                            # identifiers (skipped; they keep u8"..." apart)
    re.S)
INCLUDE = re.compile(r'^\s*#\s*include[^\n]*$', re.M)


def literals(text):
    out = collections.Counter()
    for m in TOKEN.finditer(INCLUDE.sub('', text)):
        t = m.group(0)
        if t.startswith('//') or t.startswith('/*') or re.match(r'[A-Za-z_]', t) and not t.startswith('R"'):
            continue
        out[t] += 1
    return out


def sources(rev, folders):
    """The C++ sources under the folders, at a commit (rev) or in the work tree (rev None)."""
    if rev:
        names = subprocess.run(['git', 'ls-tree', '-r', '--name-only', rev, '--'] + folders, capture_output=True,
                               text=True, check=True).stdout.split()
    else:
        names = subprocess.run(['git', 'ls-files', '--cached', '--others', '--exclude-standard', '--'] + folders,
                               capture_output=True, text=True, check=True).stdout.split()
    for name in names:
        if not name.endswith(('.cpp', '.h')):
            continue
        if rev:
            yield subprocess.run(['git', 'show', rev + ':' + name], capture_output=True, text=True,
                                 check=True).stdout
        else:
            with open(name, encoding='utf-8') as f:
                yield f.read()


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    base, _, rev = sys.argv[1].partition('..')
    folders = sys.argv[2:] or ['app', 'tests/app']
    before, after = collections.Counter(), collections.Counter()
    for text in sources(base, folders):
        before += literals(text)
    for text in sources(rev or None, folders):
        after += literals(text)
    changed = sorted(set(before) | set(after), key=lambda t: (before[t] - after[t], t))
    changed = [t for t in changed if before[t] != after[t]]
    for t in changed:
        print('%+d %s' % (after[t] - before[t], t))
    print('literals: %d kinds, %d changed since %s' % (len(after), len(changed), sys.argv[1]))
    return 1 if changed else 0


if __name__ == '__main__':
    sys.exit(main())
