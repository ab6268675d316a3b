#!/usr/bin/env bash
# rundll32 and the machine's SYSTEM32 entries that start the tools.
set -euo pipefail
rundll32=$1 module=$2 regsvr32=$3 filter=$4
export PLATFORM_ROOT=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
system=$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32
export RUNDLL32_RECORD=$PLATFORM_ROOT/record

# A bare module name is found in the system directory; the arguments become the command line.
"$rundll32" --help | grep -q '^usage: rundll32' || fail help
# A tool run lays out the root, with rundll32.exe and regsvr32.exe in SYSTEM32.
"$rundll32" Missing.ax,Record 2>/dev/null && fail "a missing module ran"
cp "$module" "$system/Entries.ax"
"$rundll32" Entries.ax,Record a "b c" || fail "record by name"
[ "$(cat "$RUNDLL32_RECORD")" = "parent=none instance=set show=1 line=[a b c]" ] ||
    fail "record: $(cat "$RUNDLL32_RECORD")"
[ -L "$system/rundll32.exe" ] && [ -x "$system/rundll32.exe" ] || fail "no SYSTEM32 rundll32.exe"
[ -L "$system/regsvr32.exe" ] && [ -x "$system/regsvr32.exe" ] || fail "no SYSTEM32 regsvr32.exe"

# The SYSTEM32 entry is the tool: a link or a registered command naming it works.
rm "$RUNDLL32_RECORD"
"$system/rundll32.exe" 'C:\WINDOWS\SYSTEM32\Entries.ax,Record' x || fail "through SYSTEM32"
grep -q 'line=\[x\]' "$RUNDLL32_RECORD" || fail "record: $(cat "$RUNDLL32_RECORD")"
"$system/regsvr32.exe" --help | grep -q '^usage: regsvr32' || fail "SYSTEM32 regsvr32.exe"

# Then the current directory; and the failures, each named.
mkdir -p "$PLATFORM_ROOT/here"
mv "$system/Entries.ax" "$PLATFORM_ROOT/here/Local.ax"
(cd "$PLATFORM_ROOT/here" && "$rundll32" Local.ax,Record) || fail "current directory"
err=$("$rundll32" Missing.ax,Record 2>&1) && fail "a missing module ran"
grep -q 'Missing.ax: no such module' <<<"$err" || fail "message: $err"
err=$(cd "$PLATFORM_ROOT/here" && "$rundll32" Local.ax,Nothing 2>&1) && fail "a missing entry ran"
grep -q 'Local.ax: no entry point Nothing' <<<"$err" || fail "message: $err"
# What an entry returns is its own business, as on Windows (Configure returns the sheet's result).
status=0; (cd "$PLATFORM_ROOT/here" && "$rundll32" Local.ax,Fail 2>/dev/null) || status=$?
[ $status = 0 ] || fail "an entry returning non-zero gave $status"
status=0; "$rundll32" NoComma 2>"$PLATFORM_ROOT/err" || status=$?
[ $status = 2 ] || fail "usage status $status"
[ "$(cat "$PLATFORM_ROOT/err")" = "rundll32: NoComma: not MODULE,ENTRY (see rundll32 --help)" ] ||
    fail "usage message: $(cat "$PLATFORM_ROOT/err")"
# The filter's settings link without a display: nothing can appear, and the user is told why.
cp "$filter" "$system/Lumetrix.ax"
err=$(env -u DISPLAY "$rundll32" Lumetrix.ax,Configure 2>&1) || fail "Configure: status $?"
[ "$err" = "Lumetrix: the settings sheet cannot be shown: no display to show it on" ] ||
    fail "Configure without a display: [$err]"
echo "rundll32: all checks passed"
