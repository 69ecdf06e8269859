#!/bin/sh
# Runs a test program next to a private avahi-daemon that sees nothing but loopback.
#
#   avahi-netns.sh PROGRAM [ARGS...]
#
# Outside: re-executes itself in a fresh network namespace (only `lo`) and a private mount namespace.
# Inside: a tmpfs over /run hides the host's system bus and Avahi socket; a private dbus-daemon
# listens where libdbus looks for the system bus; avahi-daemon is limited to `lo` (with the MULTICAST
# flag set, which mDNS needs) and to IPv4 records, so the host name resolves to 127.0.0.1 alone (by
# default the daemon also answers ::1 over IPv4, and a resolver takes whichever answer comes first);
# avahi-publish announces one service. PROGRAM then runs with
# QV_AVAHI_SERVICE_NAME / _PORT / _ID describing it. Every process started here is stopped on exit.
# When the namespaces cannot be made, PROGRAM runs with QV_AVAHI_SKIP holding the reason.
set -u

if [ "${QV_AVAHI_NETNS_INNER:-}" != 1 ]; then
    if ! unshare -n -m --propagation private true 2>/dev/null; then
        QV_AVAHI_SKIP="cannot create network and mount namespaces (needs root or user namespaces)"
        export QV_AVAHI_SKIP
        exec "$@"
    fi
    for tool in dbus-daemon avahi-daemon avahi-publish ip; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            QV_AVAHI_SKIP="$tool is not installed"
            export QV_AVAHI_SKIP
            exec "$@"
        fi
    done
    QV_AVAHI_NETNS_INNER=1
    export QV_AVAHI_NETNS_INNER
    exec unshare -n -m --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/qv-avahi.XXXXXX)
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null; done
    for p in $pids; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "avahi-netns: $*" >&2
    for f in "$work"/*.log; do [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
    exit 1
}

# Waits up to 5 s for a command to succeed.
wait_for() {
    i=0
    while ! "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -gt 100 ] && return 1
        sleep 0.05
    done
}

mount -t tmpfs -o mode=0755 tmpfs /run || fail "cannot mount a private /run"
mkdir -p /run/dbus /run/avahi-daemon
ip link set lo up || fail "cannot bring lo up"
ip link set lo multicast on || fail "cannot set MULTICAST on lo"

cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF

cat >"$work/avahi.conf" <<CONF
[server]
host-name=qv-test-host
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
disallow-other-stacks=no
ratelimit-interval-usec=0
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-aaaa-on-ipv4=no
publish-hinfo=no
publish-workstation=no

[reflector]
enable-reflector=no

[rlimits]
CONF

DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
export DBUS_SYSTEM_BUS_ADDRESS

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/dbus.log" 2>&1 &
pids="$pids $!"
wait_for test -S /run/dbus/system_bus_socket || fail "dbus-daemon did not start"

avahi-daemon -f "$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
    >"$work/avahi.log" 2>&1 &
pids="$pids $!"
wait_for grep -q "Server startup complete" "$work/avahi.log" || fail "avahi-daemon did not start"

QV_AVAHI_SERVICE_NAME="Quorvellan Test Desk"
QV_AVAHI_SERVICE_PORT=4177
QV_AVAHI_SERVICE_ID="A1-netns-$$"
export QV_AVAHI_SERVICE_NAME QV_AVAHI_SERVICE_PORT QV_AVAHI_SERVICE_ID
avahi-publish -s "$QV_AVAHI_SERVICE_NAME" _quorvellan._tcp "$QV_AVAHI_SERVICE_PORT" \
    "id=$QV_AVAHI_SERVICE_ID" "os=linux" >"$work/publish.log" 2>&1 &
pids="$pids $!"
wait_for grep -q "Established" "$work/publish.log" || fail "avahi-publish did not establish the service"

"$@"
rc=$?
exit $rc
