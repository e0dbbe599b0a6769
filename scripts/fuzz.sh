#!/usr/bin/env bash
# Builds the fuzz targets with clang into ./build-fuzz and runs each for
# SECONDS (180 unless given) on its seed corpus, under the Russian desktop
# the tests run under. The seeds in fuzz/<target>_corpus are only read: what
# the fuzzer finds worth keeping goes to a scratch corpus in build-fuzz.
# Prints each target's time, executions and result; exits non-zero when any
# target finds a fault (the input that shows it is kept in
# build-fuzz/findings/<target>/).
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-180}
[ $# -gt 0 ] && shift
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 64 ;; esac

scripts/install-deps.sh
# The fuzzer's runtime comes with clang; only this command needs them, so
# the ordinary install leaves them out.
missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build-fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(report_file_fuzz sql_dialect_fuzz alias_registry_fuzz typed_day_fuzz field_input_fuzz
           card_search_fuzz db_tool_args_fuzz)
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPROCDESK_BUILD_FUZZ=ON -DPROCDESK_BUILD_TESTS=OFF -DPROCDESK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

unset LC_ALL LC_NUMERIC LC_TIME LC_MONETARY LC_CTYPE LC_COLLATE LC_MESSAGES LANGUAGE || true
export LANG=ru_RU.UTF-8
export QT_QPA_PLATFORM=offscreen
# Leaks of the system's libraries, never of ours (see the file).
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

status=0
summary=()
for t in "${targets[@]}"; do
  scratch="$build/fuzz-corpus/$t"
  findings="$build/findings/$t"
  log="$build/fuzz-logs/$t.log"
  mkdir -p "$scratch" "$findings" "$(dirname "$log")"
  options=(-max_total_time="$seconds" -timeout=20 -print_final_stats=1
           -artifact_prefix="$findings/")
  [ -f "fuzz/${t%_fuzz}.dict" ] && options+=(-dict="fuzz/${t%_fuzz}.dict")
  # QSettings keeps every file it has read in a cache, so each input looks
  # like a leak to the fuzzer, whose search after one then takes most of the
  # time; leaks are still looked for when the run ends.
  [ "$t" = alias_registry_fuzz ] && options+=(-detect_leaks=0)
  echo "== $t: $seconds s"
  start=$(date +%s)
  result=0
  "$build/fuzz/$t" "${options[@]}" "$scratch" "fuzz/${t%_fuzz}_corpus" >"$log" 2>&1 || result=$?
  took=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$result" -eq 0 ]; then
    verdict="no findings"
  else
    verdict="FINDING (exit $result), see $log and $findings/"
    status=1
    grep -E "^(==[0-9]+==ERROR|property failed|SUMMARY)" "$log" | head -5 || true
  fi
  echo "   $took s, ${runs:-?} executions: $verdict"
  summary+=("$(printf '%-22s %6s s %12s executions  %s' "$t" "$took" "${runs:-?}" "$verdict")")
done
echo
printf '%s\n' "${summary[@]}"
exit "$status"
