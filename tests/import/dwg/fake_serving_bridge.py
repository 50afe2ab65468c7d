#!/usr/bin/python3
# orvaline-dwg-bridge-serves/1
"""A DWG bridge that serves (its --serve mode) for the tests of the bridge's process: it writes its process id
to ORV_FAKE_PID_FILE, says "ready", and then, by ORV_FAKE_SERVE_MODE:

  hang  never answers a request, as a bridge stuck in a drawing
  once  answers one request as fake_dwg_bridge.py does with its arguments, then ends, as a bridge does after
        its idle time

Run without --serve it does what fake_dwg_bridge.py does.
"""

import json
import os
import subprocess
import sys
import time

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_dwg_bridge.py")


def main():
    if sys.argv[1:] != ["--serve"]:
        os.execv(sys.executable, [sys.executable, FAKE] + sys.argv[1:])
    with open(os.environ["ORV_FAKE_PID_FILE"], "w") as f:
        f.write(str(os.getpid()))
    mode = os.environ.get("ORV_FAKE_SERVE_MODE", "once")
    print("ready", flush=True)
    line = sys.stdin.readline()
    if mode == "hang":
        while True:
            time.sleep(60)
    status = subprocess.call([sys.executable, FAKE] + json.loads(line))
    print(status, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
