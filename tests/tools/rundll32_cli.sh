#!/usr/bin/env bash
# rundll32 without a display: a malformed command line, a missing module and a missing entry
# each fail with a message naming the cause; a bare module name is found in the system
# directory, and the entry then runs (the settings sheet, which cannot open without a display,
# leaves the settings alone).
set -euo pipefail
rundll32=$1 filter=$2 reg=$3
export PLATFORM_ROOT=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
unset DISPLAY
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_error() {  # status, message part, arguments...
    local status=$1 part=$2 err rc
    shift 2
    set +e
    err=$("$rundll32" "$@" 2>&1)
    rc=$?
    set -e
    [ "$rc" -eq "$status" ] || fail "$*: status $rc, not $status"
    case "$err" in *"$part"*) ;; *) fail "$*: message: $err" ;; esac
}

"$rundll32" --help | grep -q '^usage: rundll32 MODULE,ENTRY' || fail "--help"
expect_error 2 "usage:"
expect_error 2 "expected MODULE,ENTRY" Lumetrix.ax
expect_error 2 "expected MODULE,ENTRY" Lumetrix.ax,
expect_error 1 "cannot load" Missing.ax,Configure
expect_error 1 "cannot load" 'C:\Nowhere\Missing.ax,Configure'
expect_error 1 "no entry point NoSuchEntry" "$filter,NoSuchEntry"

mkdir -p "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32"
cp "$filter" "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax"
(cd "$PLATFORM_ROOT" && "$rundll32" Lumetrix.ax,Configure) || fail "bare name in the system directory"
(cd "$PLATFORM_ROOT" && "$rundll32" lumetrix.ax , Configure some arguments) || fail "spaced comma"
if "$reg" export - | grep -qi 'Vantor'; then fail "a sheet that was never shown saved settings"; fi
echo "rundll32: all checks passed"
