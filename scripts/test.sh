#!/usr/bin/env bash
# Installs, builds and runs the whole test suite headless, under the Russian
# locale, as on a Russian desktop, with a throwaway PostgreSQL server for the
# tests of that engine and a throwaway print scheduler for the printing tests.
#
#   scripts/test.sh [CMAKE ARGUMENTS...]   passed on to scripts/build.sh
#
# PROCDESK_BUILD_DIR names the build (./build), PROCDESK_TEST_TIMEOUT each
# test's limit in seconds (600).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
unset LC_ALL LC_NUMERIC LC_TIME LC_MONETARY LC_CTYPE LC_COLLATE LC_MESSAGES LANGUAGE || true
export LANG=ru_RU.UTF-8
export QT_QPA_PLATFORM=offscreen
scripts/build.sh "$@"
build=${PROCDESK_BUILD_DIR:-build}

# Under /tmp rather than $TMPDIR: a short path for the server's unix socket,
# and one the postgres user can reach when this runs as root.
pg_dir=$(mktemp -d /tmp/procdesk-pg.XXXXXX)
cups_dir=$(mktemp -d /tmp/procdesk-cups.XXXXXX)
stop_servers() {
  "$root/scripts/cups-test-server.sh" stop "$cups_dir" || true
  rm -rf "$cups_dir"
  "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true
  rm -rf "$pg_dir"
}
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
pg_env=$(scripts/pg-test-server.sh start "$pg_dir")
eval "$pg_env"
cups_env=$(scripts/cups-test-server.sh start "$cups_dir")
eval "$cups_env"

cd "$build"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout "${PROCDESK_TEST_TIMEOUT:-600}" || status=$?
exit "$status"
