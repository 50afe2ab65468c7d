#!/usr/bin/env bash
# Installs the pinned npm packages of a folder holding a package.json and package-lock.json, with
# `npm ci` (exact versions, checked against the lock file's integrity hashes, no install scripts run).
# Does nothing when that lock file is already installed there.
set -euo pipefail
dir=${1:?usage: npm-ci.sh <folder with package.json and package-lock.json>}
cd "$dir"
stamp=node_modules/.orvaline-installed-lock
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing: run scripts/install-deps.sh" >&2
  exit 1
fi
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
