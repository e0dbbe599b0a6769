#!/usr/bin/env bash
# Installs, builds, creates the demo database of the default alias when
# there is none yet, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${PROCDESK_BUILD_DIR:-build}
# check: 0 in order, 3 in order but readable by other users (the program
# says so itself), 1 or 2 no usable database yet.
status=0
"$build/procdesk-db" check >/dev/null 2>&1 || status=$?
if [ "$status" -eq 1 ] || [ "$status" -eq 2 ]; then
  if "$build/procdesk-db" create; then
    "$build/procdesk-db" demo
  fi
fi
exec "$build/procdesk"
