#!/bin/sh
# Runs a command on a private session bus with an unlocked gnome-keyring Secret Service, its keyrings
# in a throw-away directory (the user's own keyring is never touched). Without the tools it runs the
# command as is; the tests then skip with a reason.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
    dbus-run-session -- sh -c 'printf %s pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "$@"' sh "$@"
else
    echo "with-keyring: dbus-run-session or gnome-keyring-daemon not installed"
    "$@"
fi
