#!/usr/bin/env bash
# Installs what is missing, builds the GUI program Orvaline and starts it on the caller's X display, in the
# caller's folder; an optional argument names a drawing to open. Set-up and build output go to standard
# error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" >&2
build=${ORV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_WERROR=ON >&2
cmake --build "$build" --target Orvaline >&2
exec "$build/app/Orvaline" "$@"
