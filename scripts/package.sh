#!/usr/bin/env bash
# Builds the Debian package procdesk_<version>_amd64.deb into the repository's
# root from a Release tree of its own (build-package/, or
# $PROCDESK_PACKAGE_BUILD_DIR) and checks it with lintian. Run as root, it
# then installs the package, tries it and removes it, twice, unless
# --no-install is given or procdesk is installed already (that one is left
# alone). Quiet on success but for lintian's remarks and what it did.
#
#   scripts/package.sh [--no-install]
#   PROCDESK_JOBS=1 scripts/package.sh     # build jobs, default: every core
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
try_install=1
[ "${1:-}" = "--no-install" ] && try_install=""

scripts/install-deps.sh --package
build=${PROCDESK_PACKAGE_BUILD_DIR:-build-package}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# run DESCRIPTION COMMAND...: the command's output only when it fails
run() {
  local what=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "package.sh: $what failed" >&2
    exit 1
  fi
}

# Debian's own compiler and linker flags: hardening, and the source's path
# mapped out of what the compiler writes.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
run "configuring $build" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DPROCDESK_BUILD_TESTS=OFF -DPROCDESK_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
run "building" cmake --build "$build" -j"${PROCDESK_JOBS:-$(nproc)}" \
  --target procdesk procdesk-db procdesk-report
rm -f "$build"/package/procdesk_*.deb
run "cpack" cpack --config "$build/CPackConfig.cmake" -B "$build/package"
built=$(ls "$build"/package/procdesk_*.deb)
name=$(basename "$built")
mv -f "$built" "$root/$name"
deb=$root/$name
version=$(dpkg-deb -f "$deb" Version)
echo "Built $name"

# Errors fail the script; warnings and notes are shown.
lintian_status=0
lintian "$deb" >"$log" 2>&1 || lintian_status=$?
# Its advice against root says nothing of the package.
sed -i '/running with root privileges is not recommended/d' "$log"
if [ -s "$log" ]; then
  echo "lintian:"
  sed 's/^/  /' "$log"
else
  echo "lintian: no remarks"
fi
[ "$lintian_status" -eq 0 ] || { echo "package.sh: lintian found errors" >&2; exit 1; }

[ -n "$try_install" ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: install it with  sudo apt install ./$name"
  exit 0
fi
if dpkg-query -W -f='${Status}' procdesk 2>/dev/null | grep -q "install ok installed"; then
  echo "procdesk $(dpkg-query -W -f='${Version}' procdesk) is installed on this machine: not trying $name here"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
for round in 1 2; do
  run "apt-get install $name" apt-get install -y -q "$deb"
  said=$(procdesk-db --version)
  [ "$said" = "procdesk-db (procdesk) $version" ] ||
    { echo "package.sh: the installed procdesk-db says «$said»" >&2; exit 1; }
  page=$(man -w procdesk) || { echo "package.sh: man finds no page of procdesk" >&2; exit 1; }
  run "apt-get remove procdesk" apt-get remove -y -q procdesk
  if [ -e /usr/bin/procdesk ] || dpkg-query -W -f='${Status}' procdesk 2>/dev/null | grep -q "ok installed"; then
    echo "package.sh: procdesk is still there after apt-get remove" >&2
    exit 1
  fi
  echo "Round $round: installed $name, procdesk-db --version said «$said», man -w procdesk gave $page, removed it"
done
