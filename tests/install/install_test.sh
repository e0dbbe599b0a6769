#!/usr/bin/env bash
# Installs the build into a scratch root as the package does (prefix /usr,
# stripped), then checks the installed programs on their own: nothing of the
# machine that built them inside, a database made and a report written from
# there, the program started, and the menu entry, AppStream file and manual
# pages valid and in step with the programs' own usage texts.
#
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
build=$1
source=$2
version=$3

work=$(mktemp -d /tmp/procdesk-install.XXXXXX)
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

root=$work/root
if ! DESTDIR=$root cmake --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
bin=$root/usr/bin
share=$root/usr/share

# ---------------------------------------------------------------- the files
expected="usr/bin/procdesk
usr/bin/procdesk-db
usr/bin/procdesk-report
usr/share/applications/procdesk.desktop
usr/share/doc/procdesk/changelog.gz
usr/share/doc/procdesk/copyright
usr/share/icons/hicolor/scalable/apps/procdesk.svg
usr/share/man/man1/procdesk-db.1.gz
usr/share/man/man1/procdesk-report.1.gz
usr/share/man/man1/procdesk.1.gz
usr/share/metainfo/io.procdesk.procdesk.metainfo.xml"
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "installed files differ from the package's list:
$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))"

# A path of the build machine inside a binary is a file it will not find
# once installed elsewhere (or a debug leftover the package must not carry).
# (Outputs go through files: grep -q ending a pipe early would fail it
# under pipefail and hide a match.)
# The sanitizers name each source file by the path it was compiled from, so
# a sanitized build (never a package's) is spared this check alone.
mapfile -t machine_dirs < <(printf '%s\n' "$source" "$build" "$(cd "$source" && pwd -P)" \
  "$(cd "$build" && pwd -P)" | sort -u)
grep -q '^PROCDESK_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" && machine_dirs=()
for p in procdesk procdesk-db procdesk-report; do
  strings -a "$bin/$p" >"$work/strings"
  for dir in "${machine_dirs[@]}"; do
    if grep -qF "$dir" "$work/strings"; then
      fail "$p holds the build machine's path $dir: $(grep -F "$dir" "$work/strings" | head -3)"
    fi
  done
  ldd "$bin/$p" >"$work/ldd" 2>&1
  grep -q "not found" "$work/ldd" && fail "$p lacks libraries: $(grep "not found" "$work/ldd")"
done

# ---------------------------------------------------------- the command line
# Run from the scratch folder with a home of its own: no build tree, no
# database or settings of whoever runs the tests.
cd "$work"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
unset PROCDESK_ALIASES
export PROCDESK_BACKUPS=0
mkdir -p "$HOME"

# expect_run NAME EXIT_CODE EXPECTED_FIRST_LINE_OF_STDOUT -- COMMAND...
# (an empty expected line checks the code only)
expect_run() {
  local name=$1 code=$2 first=$3
  shift 4
  local got=0
  "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" -ne "$code" ]; then
    fail "$name: exit $got, expected $code; stderr: $(head -c 2000 "$work/err")"
  elif [ -n "$first" ] && [ "$(head -n 1 "$work/out")" != "$first" ]; then
    fail "$name: printed «$(head -n 1 "$work/out")», expected «$first»"
  fi
}

# --help and --version need no display: the main program answers them
# before Qt looks for one, so a platform that cannot start does not matter.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb)
expect_run "procdesk --version" 0 "procdesk $version" -- "${no_display[@]}" "$bin/procdesk" --version
expect_run "procdesk --help" 0 "Использование: procdesk [ПАРАМЕТРЫ Qt]" -- "${no_display[@]}" "$bin/procdesk" --help
expect_run "procdesk-db --version" 0 "procdesk-db (procdesk) $version" -- "$bin/procdesk-db" --version
expect_run "procdesk-db --help" 0 "Использование: procdesk-db КОМАНДА ..." -- "$bin/procdesk-db" --help
expect_run "procdesk-report --version" 0 "procdesk-report (procdesk) $version" -- "$bin/procdesk-report" --version
expect_run "procdesk-report --help" 0 "" -- "$bin/procdesk-report" --help
grep -q "^Использование: procdesk-report" "$work/out" || fail "procdesk-report --help printed no usage"
# Qt takes its own options; what it leaves is refused, not ignored.
expect_run "procdesk with an argument of its own" 64 "" -- \
  env -u QT_QPA_PLATFORM "$bin/procdesk" -platform offscreen --alias clinic
grep -qF "неизвестный аргумент «--alias»" "$work/err" || fail "procdesk --alias: $(cat "$work/err")"
expect_run "procdesk-db with a wrong argument" 64 "" -- "$bin/procdesk-db" --bogus
expect_run "procdesk-report with a wrong argument" 64 "" -- "$bin/procdesk-report" --bogus

# ------------------------------------------------- a database and a report
expect_run "procdesk-db create" 0 "" -- "$bin/procdesk-db" create
expect_run "procdesk-db demo" 0 "" -- "$bin/procdesk-db" demo
expect_run "procdesk-db check" 0 "" -- "$bin/procdesk-db" check
expect_run "procdesk-report card" 0 "" -- "$bin/procdesk-report" --output "$work/card.pdf" card 1001
if [ -s "$work/card.pdf" ]; then
  # The report's faces come from the system's fonts, found from the installed place.
  pdffonts "$work/card.pdf" >"$work/fonts" 2>&1
  grep -q "LiberationSans" "$work/fonts" || fail "the card's PDF holds no Liberation Sans: $(cat "$work/fonts")"
else
  fail "procdesk-report wrote no card.pdf"
fi

# ------------------------------------------------------- the program starts
# A database file others can read makes the program say so on standard
# error, once its windows have opened the database; the program must still
# be running a second later, with its main window up. Qt's own -platform is
# used instead of the environment.
database=$XDG_DATA_HOME/procdesk/tarnex.sqlite
chmod 0644 "$database"
env -u QT_QPA_PLATFORM "$bin/procdesk" -platform offscreen >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
for _ in $(seq 1 300); do
  grep -qF "Предупреждение: файл базы данных" "$work/program.err" && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qF "Предупреждение: файл базы данных" "$work/program.err"; then
  fail "the installed program did not open its database: $(head -c 2000 "$work/program.err")"
else
  sleep 1
  kill -0 "$program_pid" 2>/dev/null || fail "the installed program ended: $(head -c 2000 "$work/program.err")"
fi
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=""

# ------------------------------------------------------ the desktop's files
desktop-file-validate "$share/applications/procdesk.desktop" >"$work/validate" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/validate")"
# Hints pass (MedicalSoftware "can be extended" with Science, which would put
# the desk into the scientists' menu as well); warnings do not.
grep -q "error:\|warning:" "$work/validate" && fail "desktop-file-validate: $(cat "$work/validate")"
appstreamcli validate --no-net --no-color "$share/metainfo/io.procdesk.procdesk.metainfo.xml" >"$work/validate" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/validate")"
grep -qF "<release version=\"$version\"" "$share/metainfo/io.procdesk.procdesk.metainfo.xml" ||
  fail "the AppStream file names no release $version"

# The manual pages: no complaint from groff, a whatis line, and every
# command, report and variable the usage texts name is described.
render() { MANWIDTH=100 man --warnings -E UTF-8 -l "$share/man/man1/$1.1.gz" 2>"$work/man.err"; }
for p in procdesk procdesk-db procdesk-report; do
  render "$p" >"$work/$p.txt"
  [ -s "$work/man.err" ] && fail "man $p warns: $(cat "$work/man.err")"
  lexgrog "$share/man/man1/$p.1.gz" >/dev/null 2>&1 || fail "man $p has no whatis line (NAME section)"
  grep -qF "procdesk $version" "$work/$p.txt" || fail "man $p is not marked with version $version"
done
described() { # PAGE NAME...: each name stands as a term of the page
  local page=$1 name
  shift
  for name in "$@"; do
    grep -qE "^ {7}$name( |,|$)" "$work/$page.txt" || fail "man $page does not describe $name"
  done
}
described procdesk-db $("$bin/procdesk-db" --help | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\?$/\1/p')
described procdesk-report $("$bin/procdesk-report" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
described procdesk $("${no_display[@]}" "$bin/procdesk" --help | sed -n 's/^  \([A-Z_]\+\)\( .*\)\?$/\1/p')

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
