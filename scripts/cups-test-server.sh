#!/usr/bin/env bash
# A throwaway CUPS scheduler with one PDF print queue, for the printing tests.
#
#   scripts/cups-test-server.sh start DIR   # prints `export` lines for eval
#   scripts/cups-test-server.sh stop DIR    # stops it, removes DIR; safe to repeat
#
# DIR must be missing or empty. It gets the scheduler's configuration
# (DIR/cupsd.conf, DIR/cups-files.conf, its ServerRoot DIR/etc), spool, cache,
# state and logs (DIR/log), the unix socket DIR/cups.sock (the only place it
# listens: no network port, no browsing, no web interface) and the printed
# jobs as PDF files in DIR/out. It never uses or needs a system scheduler,
# and the system's printing configuration is never read or changed.
#
# The queue procdesk-pdf is the default. It prints through CUPS's own PDF
# filters (pdftopdf makes the pages and copies the job asks for) to the
# file DIR/out/procdesk-pdf.pdf, which each job replaces: the PDF keeps the
# program's text, so the tests read back what was printed.
#
# With PROCDESK_CUPS_TEST_DEVICE=cups-pdf, run as root, it is a cups-pdf
# queue instead, writing a file per job into DIR/out. cups-pdf reads its
# settings only from the fixed /etc/cups/cups-pdf.conf, so the scheduler
# then runs in a mount namespace of its own where DIR/etc, holding a private
# cups-pdf.conf, is mounted over /etc/cups; nothing outside that namespace
# sees it. It is not the default: cups-pdf takes PostScript and ghostscript
# makes the PDF again from it, which loses the text (the fonts come back
# without their characters' meaning), and its backend runs only as root.
#
# start prints, for eval:
#   CUPS_SERVER               the socket, for libcups (lp, lpstat, Qt's printing)
#   PROCDESK_TEST_CUPS_OUT    where the printed PDF files appear
#   PROCDESK_TEST_CUPS_QUEUE  procdesk-pdf
#   PROCDESK_TEST_CUPS_DEVICE file or cups-pdf: which of the two above
#   PROCDESK_TEST_CUPS_LOG    the scheduler's error log
# Everything else goes to stderr.
set -euo pipefail

me=cups-test-server
marker=.procdesk-cups-test
queue=procdesk-pdf

die() { echo "$me: $*" >&2; exit 1; }

[ $# -eq 2 ] || { echo "usage: $0 start|stop DIR" >&2; exit 64; }
cmd=$1
dir=$2

# The caller's own scheduler and client settings have no business here.
unset CUPS_SERVER CUPS_SERVERROOT CUPS_DATADIR CUPS_SERVERBIN CUPS_STATEDIR CUPS_CACHEDIR \
  CUPS_REQUESTROOT CUPS_USER CUPS_ENCRYPTION PRINTER LPDEST || true

check_path() {
  [[ $1 =~ ^/[A-Za-z0-9._/+-]*$ ]] || die "'$1': use a directory whose path has only letters, digits and . _ - + /"
}

# The scheduler of DIR, if one is alive.
cupsd_pid() {
  local pid
  pid=$(cat "$dir/cupsd.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -- "$dir/cupsd.conf" || return 1
  echo "$pid"
}

end_cupsd() {
  local pid _
  pid=$(cupsd_pid) || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}

# Whether this account may give the scheduler a mount namespace of its own.
can_unshare() {
  [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
    unshare --mount --propagation private true 2>/dev/null
}

start() {
  local device ppd uri socket _
  command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] ||
    die "no cupsd (scripts/install-deps.sh installs cups-daemon)"
  command -v lpadmin >/dev/null || die "no lpadmin (scripts/install-deps.sh installs cups-client)"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd -P)
  check_path "$dir"
  [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
  socket=$dir/cups.sock
  [ ${#socket} -le 107 ] || die "$dir is too long a path for the scheduler's unix socket"
  cd /
  touch "$dir/$marker"
  mkdir -p "$dir/etc/ppd" "$dir/etc/ssl" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" \
    "$dir/out" "$dir/pdf-spool"

  device=file
  if [ "${PROCDESK_CUPS_TEST_DEVICE:-}" = cups-pdf ]; then
    [ -x /usr/lib/cups/backend/cups-pdf ] || die "no cups-pdf backend (scripts/install-deps.sh installs printer-driver-cups-pdf)"
    can_unshare || die "cups-pdf needs root and a mount namespace of the scheduler's own"
    device=cups-pdf
  fi

  if [ "$(id -u)" -eq 0 ]; then
    # The filters run as lp and read the spool; other users get nothing.
    chown root:lp "$dir"
    chmod 750 "$dir"
  else
    chmod 700 "$dir"
  fi

  cat >"$dir/cups-files.conf" <<EOF
# Throwaway test scheduler: see scripts/cups-test-server.sh.
ServerRoot $dir/etc
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
SystemGroup root
$([ "$device" = file ] && echo "FileDevice Yes")
EOF
  # Anyone who can reach the socket (the owner of DIR) may do anything: the
  # tests add, print and cancel without passwords.
  cat >"$dir/cupsd.conf" <<EOF
# Throwaway test scheduler: see scripts/cups-test-server.sh.
Listen $socket
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultShared No
LogLevel info
MaxLogSize 0
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
  cat >"$dir/etc/cups-pdf.conf" <<EOF
# Throwaway test scheduler: see scripts/cups-test-server.sh.
Out $dir/out
AnonDirName $dir/out
Spool $dir/pdf-spool
Log $dir/log
Grp lp
UserUMask 0077
AnonUMask 0077
LogType 3
EOF

  # Whatever goes wrong below, leave no scheduler behind; DIR stays for the log.
  trap 'end_cupsd' EXIT

  local cupsd=(/usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf")
  "${cupsd[@]}" -t >"$dir/log/config-test.out" 2>&1 || {
    cat "$dir/log/config-test.out" >&2
    die "the scheduler refuses its configuration"
  }
  if [ "$device" = cups-pdf ]; then
    # exec all the way: the pid started is the scheduler's own.
    unshare --mount --propagation private -- /bin/sh -c \
      'mount --bind "$1" /etc/cups && shift && exec "$@"' sh "$dir/etc" "${cupsd[@]}" \
      </dev/null >>"$dir/log/cupsd.out" 2>&1 &
  else
    "${cupsd[@]}" </dev/null >>"$dir/log/cupsd.out" 2>&1 &
  fi
  echo $! >"$dir/cupsd.pid"

  export CUPS_SERVER=$socket
  for _ in $(seq 1 300); do
    cupsd_pid >/dev/null || { cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true; die "the scheduler did not start; its log is $dir/log/error_log"; }
    [ -S "$socket" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  lpstat -r >/dev/null 2>&1 || die "the scheduler does not answer on $socket; its log is $dir/log/error_log"

  # The printer descriptions Debian ships, with one line more: the scheduler
  # makes the copies itself, as for a printer that cannot, so that they show
  # in the file (a PDF file holds one copy whatever the job asks).
  if [ "$device" = cups-pdf ]; then
    uri=cups-pdf:/
    ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  else
    uri=file://$dir/out/$queue.pdf
    ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
  fi
  [ -r "$ppd" ] || die "no $ppd (scripts/install-deps.sh installs it)"
  sed 's/^\*PCFileName:.*/&\n*cupsManualCopies: True/' "$ppd" >"$dir/$queue.ppd"
  # lpadmin warns that printer descriptions are deprecated: said only on failure.
  lpadmin -p "$queue" -E -v "$uri" -P "$dir/$queue.ppd" -D "procdesk test queue" >"$dir/log/lpadmin.out" 2>&1 || {
    cat "$dir/log/lpadmin.out" >&2
    die "could not add the queue $queue; the scheduler's log is $dir/log/error_log"
  }
  # The description's own default paper, Letter, stays: a report is A4
  # whatever paper the queue would give it, and the tests see it come out so.
  lpadmin -d "$queue" >&2 || die "could not make $queue the default"
  cupsenable "$queue" && cupsaccept "$queue" || die "could not enable $queue"
  trap - EXIT

  printf 'export %s=%q\n' \
    CUPS_SERVER "$socket" \
    PROCDESK_TEST_CUPS_OUT "$dir/out" \
    PROCDESK_TEST_CUPS_QUEUE "$queue" \
    PROCDESK_TEST_CUPS_DEVICE "$device" \
    PROCDESK_TEST_CUPS_LOG "$dir/log/error_log"
  echo "$me: CUPS for the tests on $socket, queue $queue ($device) printing to $dir/out" >&2
}

stop() {
  [ -e "$dir" ] || return 0
  dir=$(cd "$dir" && pwd -P)
  cd /
  if [ ! -e "$dir/$marker" ]; then
    rmdir "$dir" 2>/dev/null && return 0
    die "$dir was not made by this script; left as it is"
  fi
  end_cupsd
  rm -rf "$dir"
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 64 ;;
esac
