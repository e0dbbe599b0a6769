#!/usr/bin/env bash
# Installs, builds, creates the demo database of the default alias when
# there is none yet, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build=${PROCDESK_BUILD_DIR:-build}
if ! "$build/procdesk-db" check >/dev/null 2>&1; then
  if "$build/procdesk-db" create; then
    "$build/procdesk-db" demo
  fi
fi
exec "$build/procdesk"
