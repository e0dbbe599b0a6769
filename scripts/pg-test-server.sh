#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests.
#
#   scripts/pg-test-server.sh start DIR   # prints `export` lines for eval
#   scripts/pg-test-server.sh stop DIR    # stops it, removes DIR; safe to repeat
#
# DIR must be missing or empty. It gets the cluster (DIR/data), the server's
# log (DIR/server.log) and the unix socket (DIR itself). The server listens
# on a free port of 127.0.0.1 and on that socket, nowhere else. It is made
# with locale C (ordering is byte order) and UTF-8; the role procdesk_test is
# a superuser and owns the database procdesk_test (the bootstrap superuser is
# postgres). pg_hba.conf, first match wins:
#
#   local  all  all                         trust          any role, socket
#   host   all  procdesk_test  127.0.0.1/32 trust          the tests' role, TCP
#   host   all  all            127.0.0.1/32 scram-sha-256  others need a password
#
# so a test of passwords (PGPASSFILE, a wrong or missing one) makes its own
# role with a password and connects over TCP. DIR stays closed to other
# users, which is what makes the socket's trust harmless.
#
# The server never runs as root: run as root, the script hands DIR to the
# `postgres` system user and runs initdb, pg_ctl and postgres as that user;
# otherwise they run as the invoking user.
#
# start prints, for eval:
#   PROCDESK_TEST_PG_HOST    127.0.0.1
#   PROCDESK_TEST_PG_PORT    the port
#   PROCDESK_TEST_PG_SOCKET  the socket directory (DIR)
#   PROCDESK_TEST_PG_USER    procdesk_test
#   PROCDESK_TEST_PG_DBNAME  procdesk_test
#   PROCDESK_TEST_PG_DIR     DIR
#   PROCDESK_TEST_PG_DATA    the cluster's data directory
#   PROCDESK_TEST_PG_LOG     the server's log
#   PROCDESK_TEST_PG_BIN     the server's bin directory
#   PROCDESK_TEST_PG_CTL     a pg_ctl command line for this cluster, usable
#                            from the account that ran start, e.g.
#                            $PROCDESK_TEST_PG_CTL -w restart -m fast
# Everything else goes to stderr.
set -euo pipefail

me=pg-test-server
marker=.procdesk-pg-test
test_role=procdesk_test
test_db=procdesk_test

die() { echo "$me: $*" >&2; exit 1; }

[ $# -eq 2 ] || { echo "usage: $0 start|stop DIR" >&2; exit 64; }
cmd=$1
dir=$2

# The caller's libpq and server settings (PGHOST, PGDATA, PGSERVICE...) have
# no business here: every connection and command below is explicit.
while read -r v; do unset "$v"; done < <(compgen -e | grep '^PG' || true)

find_bin() {
  local d
  for d in $(printf "%s\n" /usr/lib/postgresql/*/bin | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && [ -x "$d/postgres" ] && [ -x "$d/psql" ]; then
      echo "$d"
      return 0
    fi
  done
  die "no PostgreSQL server under /usr/lib/postgresql (scripts/install-deps.sh installs it)"
}

# Paths end up in a command line that tests split on spaces, and in the
# server's configuration: keep them plain.
check_path() {
  [[ $1 =~ ^/[A-Za-z0-9._/+-]*$ ]] || die "'$1': use a directory whose path has only letters, digits and . _ - + /"
}

# A port below the kernel's ephemeral range (32768 up), which outgoing
# connections seldom hold; one that something answers on is skipped.
pick_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    if ! (: <"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
}

start() {
  local port from _
  # Globals: the clean-up trap below reads them after any early exit.
  bin=$(find_bin)
  as_server=()
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd -P)
  check_path "$dir"
  [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
  # A unix socket path has at most 107 bytes: DIR/.s.PGSQL.NNNNN.
  [ $((${#dir} + 15)) -le 107 ] || die "$dir is too long a path for the server's unix socket"
  data=$dir/data
  log=$dir/server.log

  # Commands run as postgres start in the current directory, and the
  # caller's may be closed to that user.
  cd /
  touch "$dir/$marker"
  : >"$log"
  if [ "$(id -u)" -eq 0 ]; then
    getent passwd postgres >/dev/null || die "no postgres system user to run the server as (the postgresql package creates it)"
    # Root's group keeps read access to DIR and the log even without
    # root's override of permissions; other users have none.
    chown -R "postgres:$(id -g)" "$dir"
    chmod 750 "$dir"
    chmod 640 "$log"
    as_server=(runuser -u postgres --)
    "${as_server[@]}" test -w "$dir" || die "the postgres user cannot write to $dir (are its parents closed to it?)"
  else
    chmod 700 "$dir"
  fi

  # Whatever goes wrong below, leave no server behind; DIR stays for the log.
  trap '"${as_server[@]}" "$bin/pg_ctl" -D "$data" -s -m immediate stop >/dev/null 2>&1 || true' EXIT

  if ! "${as_server[@]}" "$bin/initdb" -D "$data" -U postgres --encoding=UTF8 --locale=C \
      --auth=trust --no-sync --no-instructions >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    die "initdb failed"
  fi

  cat >"$data/pg_hba.conf" <<EOF
# Throwaway test server: see scripts/pg-test-server.sh.
local  all  all                         trust
host   all  $test_role  127.0.0.1/32  trust
host   all  all            127.0.0.1/32  scram-sha-256
EOF
  # Room for several desks at once plus the tests' own connections; the
  # rest stays small. fsync stays on: durability is under test too.
  cat >>"$data/postgresql.conf" <<EOF

# Throwaway test server: see scripts/pg-test-server.sh.
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
max_connections = 150
shared_buffers = 32MB
lc_messages = 'C'
log_line_prefix = '%m [%p] %q%u@%d '
include 'procdesk-port.conf'
EOF
  if [ ${#as_server[@]} -gt 0 ]; then chown postgres "$data/pg_hba.conf" "$data/postgresql.conf"; fi

  # Another program may take the port between the check and the bind: try
  # again on another one.
  for _ in $(seq 1 20); do
    port=$(pick_port)
    echo "port = $port" >"$data/procdesk-port.conf"
    if [ ${#as_server[@]} -gt 0 ]; then chown postgres "$data/procdesk-port.conf"; fi
    from=$(($(stat -c %s "$log") + 1))
    if "${as_server[@]}" "$bin/pg_ctl" -D "$data" -l "$log" -w -t 60 -s start >/dev/null 2>&1; then
      break
    fi
    if tail -c +"$from" "$log" | grep -q 'could not bind\|Address already in use\|could not create any TCP/IP sockets'; then
      echo "$me: port $port is taken, trying another" >&2
      port=""
      continue
    fi
    tail -c +"$from" "$log" | tail -n 30 >&2
    die "the server did not start; its log is $log"
  done
  [ -n "$port" ] || die "no free port found"

  if ! "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres \
      -c "CREATE ROLE $test_role LOGIN SUPERUSER CREATEDB CREATEROLE" \
      -c "CREATE DATABASE $test_db OWNER $test_role" >&2; then
    die "could not create the test role and database"
  fi
  trap - EXIT

  local pg_ctl="$bin/pg_ctl -D $data -l $log"
  # env -C /: the caller's working directory may be closed to postgres.
  [ ${#as_server[@]} -eq 0 ] || pg_ctl="runuser -u postgres -- env -C / $pg_ctl"
  printf 'export %s=%q\n' \
    PROCDESK_TEST_PG_HOST 127.0.0.1 \
    PROCDESK_TEST_PG_PORT "$port" \
    PROCDESK_TEST_PG_SOCKET "$dir" \
    PROCDESK_TEST_PG_USER "$test_role" \
    PROCDESK_TEST_PG_DBNAME "$test_db" \
    PROCDESK_TEST_PG_DIR "$dir" \
    PROCDESK_TEST_PG_DATA "$data" \
    PROCDESK_TEST_PG_LOG "$log" \
    PROCDESK_TEST_PG_BIN "$bin" \
    PROCDESK_TEST_PG_CTL "$pg_ctl"
  echo "$me: PostgreSQL for the tests on 127.0.0.1:$port and $dir" >&2
}

# The postmaster of DIR/data, if one is alive.
postmaster_pid() {
  local pid
  pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qxF -- "$dir/data" || return 1
  echo "$pid"
}

stop() {
  local bin="" owner pid as_server=() _
  [ -e "$dir" ] || return 0
  dir=$(cd "$dir" && pwd -P)
  cd /
  if [ ! -e "$dir/$marker" ]; then
    rmdir "$dir" 2>/dev/null && return 0
    die "$dir was not made by this script; left as it is"
  fi
  if pid=$(postmaster_pid); then
    owner=$(stat -c %U "$dir/data")
    if [ "$(id -u)" -eq 0 ] && [ "$owner" != root ]; then as_server=(runuser -u "$owner" --); fi
    bin=$( (find_bin) 2>/dev/null) || true
    if [ -n "$bin" ]; then
      "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -s -w -t 30 -m fast stop >/dev/null 2>&1 ||
        "${as_server[@]}" "$bin/pg_ctl" -D "$dir/data" -s -w -t 5 -m immediate stop >/dev/null 2>&1 || true
    fi
    # Still there (or no pg_ctl to ask): end it outright.
    if pid=$(postmaster_pid); then
      kill -KILL "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
  fi
  rm -rf "$dir"
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 64 ;;
esac
