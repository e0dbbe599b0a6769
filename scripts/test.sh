#!/usr/bin/env bash
# Installs, builds and runs the whole test suite headless, under the Russian
# locale, as on a Russian desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
unset LC_ALL LC_NUMERIC LC_TIME LC_MONETARY LC_CTYPE LC_COLLATE LC_MESSAGES LANGUAGE || true
export LANG=ru_RU.UTF-8
export QT_QPA_PLATFORM=offscreen
scripts/build.sh
build=${PROCDESK_BUILD_DIR:-build}
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
