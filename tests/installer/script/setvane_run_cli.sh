#!/usr/bin/env bash
# setvane-run end to end on an installer built with setvane-pack: install, check what the
# uninstaller holds, uninstall, and find the machine root as it was (drive tree and registry).
set -euo pipefail
run=$1 pack=$2 reg=$3 component=$4
export PLATFORM_ROOT=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$PLATFORM_ROOT/work
mkdir -p "$work"

cat > "$work/setup.nfo" <<'SCRIPT'
function init()
UndoKey = "CliTest"
Name = "CLI Test"
return()

function install()
percent(0)
setundo(1)
mkdir("C:\Program Files\Cli\Test")
uncompress("readme.htm", "C:\Program Files\Cli\Test\readme.htm")
uncompress("comp.ax", fullname(sysdir, "comp.ax"))
setreg("HKEY_CURRENT_USER\Software\Cli\Value", "installed")
register(fullname(sysdir, "comp.ax"))
createsmlink("Cli Test\Help.lnk", "C:\Program Files\Cli\Test\readme.htm")
percent(100)
setundo(0)
saveundo(UndoKey, Name)
return()

function uninstall()
execundo(UndoKey)
return()

function broken()
error("something broke")
return()
SCRIPT
printf '<html>help</html>\n' > "$work/readme.htm"
cp "$component" "$work/comp.ax"
printf 'PROGRAM IMAGE\n' > "$work/program"
"$pack" append "$work/program" "$work/installer.exe" \
    "$work/setup.nfo" "$work/readme.htm" "$work/comp.ax"

# The machine before: a key of the user's and the uninstall list exist already.
"$reg" add 'HKCU\Software\Cli' /v Value /t REG_SZ /d 'before' /f
"$reg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /ve /t REG_SZ /d '' /f
snapshot() {
    (cd "$PLATFORM_ROOT/drive_c" && find . | LC_ALL=C sort && find . -type f | LC_ALL=C sort |
        xargs -d '\n' md5sum)
    "$reg" dump -
}
before=$(snapshot)

sets=(--set 'windir=C:\WINDOWS' --set 'sysdir=C:\WINDOWS\SYSTEM32')
out=$("$run" "${sets[@]}" "$work/installer.exe" init install) || fail "install: $out"
grep -qx 'progress 0%' <<<"$out" || fail "no progress line"
grep -qx 'comp.ax -> C:\\WINDOWS\\SYSTEM32\\comp.ax' <<<"$out" || fail "no uncompress line"
grep -qx 'HKEY_CURRENT_USER\\Software\\Cli\\Value <- installed' <<<"$out" || fail "no setreg line"
grep -qx 'createsmlink Cli Test\\Help.lnk' <<<"$out" || fail "no link line"
uninstaller=$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_CliTest.exe
[ -f "$uninstaller" ] || fail "no uninstaller"
[ "$(head -c 14 "$uninstaller")" = "PROGRAM IMAGE" ] || fail "uninstaller image"
"$pack" list "$uninstaller" | grep -q 'undo_CliTest.nfo' || fail "no journal member"
[ "$("$reg" query 'HKCU\Software\Cli' /v Value)" = $'\nHKEY_CURRENT_USER\\Software\\Cli\n    Value    REG_SZ    installed' ] \
    || fail "value"

out=$("$run" "${sets[@]}" "$uninstaller" init uninstall) || fail "uninstall: $out"
grep -qx 'rm C:\\WINDOWS\\SYSTEM32\\comp.ax' <<<"$out" || fail "no rm line"
rm "$uninstaller"  # the front end's self-deletion
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot) >&2; fail "machine differs"; }

# Failures: the failing function is named; errors name the file and the cause.
err=$("$run" "$work/installer.exe" init broken 2>&1) && fail "broken succeeded"
grep -qx 'something broke' <<<"$err" || fail "no error line"
grep -qx "setvane-run: $work/installer.exe: function broken failed" <<<"$err" || fail "$err"
line=$(grep -n '^error("something broke")$' "$work/setup.nfo" | cut -d: -f1)
grep -qx "setvane-run: line $line, in function broken: error(\"something broke\")" <<<"$err" ||
    fail "the failing statement is not named: $err"
err=$("$run" "$work/none.exe" init 2>&1) && fail "missing payload"
[ "$err" = "setvane-run: $work/none.exe: no such file" ] || fail "message: $err"
err=$("$run" "$work/readme.htm" init 2>&1) && fail "no payload"
[ "$err" = "setvane-run: $work/readme.htm: the payload holds no readable setup.nfo" ] ||
    fail "message: $err"
# A damaged installer is reported before anything runs.
cp "$work/installer.exe" "$work/damaged.exe"
printf 'XXXXXXXX' | dd of="$work/damaged.exe" bs=1 seek=$(($(stat -c %s "$work/damaged.exe") - 60)) \
    conv=notrunc status=none
err=$("$run" "${sets[@]}" "$work/damaged.exe" init install 2>&1) && fail "damaged installer ran"
grep -q "^setvane-run: $work/damaged.exe: damaged installer: member comp.ax" <<<"$err" || fail "$err"
[ ! -e "$PLATFORM_ROOT/drive_c/Program Files/Cli" ] || fail "the damaged installer changed the machine"
set +e
"$run" "$work/installer.exe" 2>/dev/null
[ $? -eq 2 ] || fail "usage status"
set -e
# A bad assignment is a usage error found before init or any other function runs.
for bad in novalue '1st=x' '=x' 'name=名' $'name=\xff'; do
    status=0
    out=$("$run" --set "$bad" "${sets[@]}" "$work/installer.exe" init install 2>"$work/err") ||
        status=$?
    [ $status = 2 ] && [ -z "$out" ] && grep -q '^setvane-run: --set ' "$work/err" ||
        fail "--set '$bad': status $status, output '$out', $(cat "$work/err")"
    [ ! -e "$PLATFORM_ROOT/drive_c/Program Files/Cli" ] || fail "--set '$bad': install ran"
done
"$run" --help | grep -q '^usage: setvane-run' || fail help
echo "setvane-run: all checks passed"
