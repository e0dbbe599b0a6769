#!/usr/bin/env bash
# Installs what procdesk needs to build, run and test on Debian 12, and
# generates the Russian locale the tests run under. Safe to run again.
#
#   scripts/install-deps.sh            what the build and the tests need
#   scripts/install-deps.sh --package  and what scripts/package.sh needs
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libsqlite3-dev sqlite3
  # pg_dump and pg_restore, for procdesk-db backup and restore of a server's
  # database (the server package pulls them in too, a desk may have only these)
  libpq-dev postgresql postgresql-client
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # Qt's own SQLite driver: grid_models_bench compares the grid with Qt's SQL models
  libqt6sql6-sqlite
  fonts-liberation locales xvfb xauth xdotool poppler-utils
  # a print queue for the printing tests: scripts/cups-test-server.sh runs its
  # own scheduler from these, never the system's service
  cups-daemon cups-client cups-filters printer-driver-cups-pdf
  # the installation's test validates the menu entry, the AppStream file and
  # the manual pages
  desktop-file-utils appstream man-db
)
if [ "${1:-}" = "--package" ]; then
  # dpkg-shlibdeps for CPack's Depends, and the package's checker
  packages+=(dpkg-dev lintian)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The server package makes a system cluster and starts it on port 5432, and
# the print scheduler's package starts a system CUPS. The tests never use
# either (scripts/pg-test-server.sh and scripts/cups-test-server.sh run their
# own), and where no service manager runs, those starts either fail the
# install or leave stray daemons behind. So while installing, a local policy
# refuses to start those services and changes nothing else; a policy already
# in place is left to decide.
policy=/usr/sbin/policy-rc.d
policy_mark="# procdesk scripts/install-deps.sh: removed when its install ends"
own_policy=""
drop_policy() {
  if [ -n "$own_policy" ]; then $SUDO rm -f "$policy"; fi
  own_policy=""
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ ! -e "$policy" ] || grep -qF "$policy_mark" "$policy" 2>/dev/null; then
    own_policy=1
    trap drop_policy EXIT
    $SUDO tee "$policy" >/dev/null <<EOF
#!/bin/sh
$policy_mark
for a; do
  case \$a in postgresql|postgresql.service|postgresql@*|cups|cups.*|cups-browsed*) exit 101 ;; esac
done
# Otherwise as with no policy at all: without an init system, nothing starts.
[ -e /sbin/init ] && exit 0
exit 101
EOF
    $SUDO chmod 755 "$policy"
  fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  drop_policy
  # Under systemd the package still enables CUPS's units, and the socket
  # would start a system scheduler on the first connection or at boot. Only
  # a CUPS installed just now is turned off: one already there is the
  # machine's own printing.
  if [[ " ${missing[*]} " == *" cups-daemon "* ]] && [ "$(cat /proc/1/comm 2>/dev/null)" = systemd ]; then
    $SUDO systemctl disable --now cups.path cups.socket cups.service >/dev/null 2>&1 || true
  fi
fi

# ru_RU is the desktop the tests run under; en_US, with its two-digit years,
# is the other one some of them try.
for loc in ru_RU en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$loc\.utf-\?8$"; then
    echo "Generating the $loc.UTF-8 locale"
    $SUDO sed -i "s/^# *\($loc.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$loc.UTF-8 UTF-8" /etc/locale.gen || echo "$loc.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
done
