#!/usr/bin/env bash
# The shipped installer's uninstall: past a step that fails (a damaged filter library) it goes
# on, names the step and removes the rest; run again, it finds nothing left and succeeds.
set -euo pipefail
run=$1 reg=$2 installer=$3
export PLATFORM_ROOT=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
sets=(--set 'windir=C:\WINDOWS' --set 'sysdir=C:\WINDOWS\SYSTEM32')
uninstaller=$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_Lumetrix.exe
entry='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Lumetrix'

"$run" "${sets[@]}" "$installer" init install >/dev/null || fail "install"
[ -f "$uninstaller" ] || fail "no uninstaller"
cp "$uninstaller" "$PLATFORM_ROOT/again.exe"
# A damaged library: its unregistration cannot run.
printf 'damaged' > "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax"
out=$("$run" "${sets[@]}" "$uninstaller" init uninstall) || fail "uninstall: $out"
grep -qx 'could not undo: unregister C:\\WINDOWS\\SYSTEM32\\Lumetrix.ax' <<<"$out" ||
    fail "the failing step is not named: $out"
grep -qx '1 step(s) could not be undone' <<<"$out" || fail "no summary: $out"
[ ! -e "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax" ] || fail "the library stays"
[ ! -e "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/readme.htm" ] || fail "the help page stays"
if "$reg" query "$entry" >/dev/null 2>&1; then fail "the uninstall entry stays"; fi

out=$("$run" "${sets[@]}" "$PLATFORM_ROOT/again.exe" init uninstall) || fail "second run: $out"
[ "$out" = 'nothing left to uninstall' ] || fail "second run: $out"
echo "shipped uninstall: all checks passed"
