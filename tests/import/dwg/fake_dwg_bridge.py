#!/usr/bin/python3
"""A DWG bridge of the importer's contract (--input, --output, --request, --error-log, ...) for the import
driver's tests. ORV_FAKE_BRIDGE_MODE says what it does (when unset, the input's file stem does):

  stage     copies the staging template to the output with the request id written into its header
  mismatch  the same with another request id (a stale staging file of some other import)
  raw       copies the template as it stands
  fail      writes "LibreDWG could not read the DWG (error 3)" to the error log and exits with 1

The template is ORV_FAKE_STAGE, or else the input's path with ".ovdwg" in place of its extension.

With ORV_FAKE_REAL_BRIDGE set, an input without a template (and without ORV_FAKE_STAGE) goes to that real
bridge, so a staged host can reference real drawings.

ORV_FAKE_COVERAGE, when set, is written as the coverage file beside the output. Every argument vector is
appended to ORV_FAKE_LOG when that is set.
"""

import os
import struct
import sys


def main():
    args, i = {}, 1
    while i < len(sys.argv):
        a = sys.argv[i]
        if a == "--bounded-memory":
            args[a] = True
            i += 1
        else:
            args[a] = sys.argv[i + 1]
            i += 2
    log = os.environ.get("ORV_FAKE_LOG")
    if log:
        with open(log, "a") as f:
            f.write(" ".join(sys.argv[1:]) + "\n")
    stem = os.path.splitext(args["--input"])[0]
    mode = os.environ.get("ORV_FAKE_BRIDGE_MODE", os.path.basename(stem))
    if mode == "fail":
        with open(args["--error-log"], "w") as f:
            f.write("LibreDWG could not read the DWG (error 3)\nsecond line\n")
        return 1
    template = os.environ.get("ORV_FAKE_STAGE", stem + ".ovdwg")
    real = os.environ.get("ORV_FAKE_REAL_BRIDGE")
    if real and not os.path.exists(template):
        os.execv(real, [real] + sys.argv[1:])
    data = bytearray(open(template, "rb").read())
    request = int(args["--request"])
    if mode == "mismatch":
        request = (request + 1) % (1 << 64)
    if mode != "raw":
        data[16:24] = struct.pack("<Q", request)
    with open(args["--output"], "wb") as f:
        f.write(data)
    coverage = os.environ.get("ORV_FAKE_COVERAGE")
    if coverage is not None:
        with open(args["--output"] + ".coverage", "w") as f:
            f.write(coverage)
    return 0


if __name__ == "__main__":
    sys.exit(main())
