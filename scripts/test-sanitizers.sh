#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-asan, run as scripts/test.sh runs it (the same servers, locale
# and platform). The program and the tools the tests start are the sanitized
# ones of that build. Any report fails its test: undefined behaviour stops
# the program, and memory that our code leaks is reported at its exit
# (scripts/lsan.supp names the system libraries whose own leaks are not).
#
#   scripts/test-sanitizers.sh [CMAKE ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
export PROCDESK_BUILD_DIR=build-asan
# A sanitized test runs a few times slower.
export PROCDESK_TEST_TIMEOUT=${PROCDESK_TEST_TIMEOUT:-1800}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
exec scripts/test.sh -DPROCDESK_SANITIZE=ON -DPROCDESK_BUILD_BENCH=OFF "$@"
