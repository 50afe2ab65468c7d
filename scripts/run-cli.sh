#!/usr/bin/env bash
# Installs what is missing, builds orvaline_cli and starts it in the caller's folder, so relative paths in
# SAVE and LOAD mean what the user expects. Set-up and build output go to standard error: standard output
# carries the shell's own output only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" >&2
build=${ORV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_WERROR=ON >/dev/null
cmake --build "$build" --target orvaline_cli >&2
exec "$build/cli/orvaline_cli"
