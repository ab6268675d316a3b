#!/usr/bin/env bash
# The installer program end to end without a display: installers built with setvane-pack from
# the setvane program, run --unattended and --console, the uninstaller run through its
# registered command by setvane-apps, and the machine root found as it was.
set -euo pipefail
setvane=$1 pack=$2 reg=$3 apps=$4 run=$5
export PLATFORM_ROOT=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
unset DISPLAY
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$PLATFORM_ROOT/work
mkdir -p "$work"

cat > "$work/setup.nfo" <<'SCRIPT'
function init()
UndoKey = "CliFront"
Langs = "ETEesti ENEnglish"
AskDir = "Kataloog:"
AskDir_EN = "Directory:"
DestDir = "C:\Program Files\Front"
SeenInInit = windir
return()

function install()
percent(0)
if (SeenInInit)
	error("init saw windir")
endif()
setundo(1)
mkdir(DestDir)
uncompress("readme.htm", fullname(DestDir, "readme.htm"))
percent(100)
setundo(0)
saveundo(UndoKey, "Front test")
return()

function uninstall()
execundo(UndoKey)
return()
SCRIPT
printf '<html>help</html>\n' > "$work/readme.htm"
"$pack" append "$setvane" "$work/setup.exe" "$work/setup.nfo" "$work/readme.htm"
[ -x "$work/setup.exe" ] || fail "append left the installer not executable"

snapshot() {
    (cd "$PLATFORM_ROOT/drive_c" && find . | LC_ALL=C sort)
    "$reg" dump -
}
# The uninstall list exists already, as on any machine (its parent keys stay afterwards).
"$reg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null
before=$(snapshot)

# --unattended: English, a directory given as a host path that holds /u and /d.
mkdir -p "$work/usr/data"
out=$("$work/setup.exe" --unattended --lang EN --dir "$work/usr/data/Front" 2>"$work/err") ||
    fail "install: $(cat "$work/err")"
[ "$out" = "Installation completed successfully" ] || fail "finish text: $out"
[ -f "$work/usr/data/Front/readme.htm" ] || fail "not installed into --dir"
grep -q '^Directory: Z:' "$work/err" || fail "no directory line: $(cat "$work/err")"
[ -f "$work/setup.exe" ] || fail "the installer deleted itself without /D"
uninstaller=$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_CliFront.exe
[ -x "$uninstaller" ] || fail "no executable uninstaller"

# The control panel's view, and the registered command (/U /D) run through it.
"$apps" list | grep -qx $'CliFront\tFront test\t"C:\\\\WINDOWS\\\\IPUI_CliFront.exe" /U /D' ||
    fail "list: $("$apps" list)"
"$apps" uninstall "front TEST" --unattended 2>"$work/err" >"$work/out" ||
    fail "uninstall: $(cat "$work/err")"
grep -qx 'Deinstalleerimine õnnestus' "$work/out" || fail "uninstall text: $(cat "$work/out")"
[ ! -e "$uninstaller" ] || fail "the uninstaller is still there"
[ ! -e "$work/usr/data/Front" ] || fail "the installed folder is still there"
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot) >&2; fail "machine differs"; }
"$apps" uninstall "front test" 2>"$work/err" && fail "a second uninstall succeeded"
grep -q 'no such uninstall entry' "$work/err" || fail "message: $(cat "$work/err")"

# Exit statuses: a language that is not offered stops (2); a failing install is 1, with the
# failure line last on standard error; a program without payload fails its init (2).
status=0; "$work/setup.exe" --unattended --lang FR >/dev/null 2>&1 || status=$?
[ $status = 2 ] || fail "unknown language status $status"
sed 's/^mkdir(DestDir)$/error("Broken")/' "$work/setup.nfo" > "$work/broken.nfo"
mkdir -p "$work/b" && cp "$work/broken.nfo" "$work/b/setup.nfo"
"$pack" append "$setvane" "$work/broken.exe" "$work/b/setup.nfo"
status=0; "$work/broken.exe" /S --lang EN 2>"$work/err" >/dev/null || status=$?
[ $status = 1 ] || fail "failing install status $status"
[ "$(tail -2 "$work/err")" = $'Broken\nCommand failed!' ] || fail "details: $(cat "$work/err")"
status=0; "$setvane" --unattended 2>"$work/err" || status=$?
[ $status = 2 ] || fail "bare program status $status"
grep -qx 'Error: Init failed!' "$work/err" || fail "init message: $(cat "$work/err")"
status=0; "$setvane" /x 2>/dev/null || status=$?
[ $status = 2 ] || fail "usage status $status"

# Output whose reader has gone (a `| head` that has read enough) fails, and the run goes on: the
# installation completes with its uninstaller, in both modes without a display. The pipe's
# reader has ended before the installer writes its first line.
for mode in unattended console; do
    status=0
    bash -c 'exec {w}> >(true); wait $!
             if [ "$2" = console ]; then printf "1\nj\n\n\n\n" | "$1" --console >&$w 2>&$w
             else "$1" --unattended --lang EN >&$w 2>&$w; fi' - "$work/setup.exe" "$mode" ||
        status=$?
    [ $status = 0 ] || fail "$mode install without a reader of its output: status $status"
    [ -x "$uninstaller" ] || fail "$mode install without a reader left no uninstaller"
    "$apps" uninstall CliFront --unattended >/dev/null 2>&1 || fail "uninstall after $mode"
done
[ "$(snapshot)" = "$before" ] || fail "machine differs after the runs without a reader"

# /D without /U installs and then deletes the program file.
cp "$work/setup.exe" "$work/once.exe"
"$work/once.exe" --unattended /d >/dev/null 2>&1 || fail "/d install"
[ ! -e "$work/once.exe" ] || fail "/d left the program"
"$apps" uninstall CliFront --unattended >/dev/null 2>&1 || fail "second uninstall"

# An uninstallation that does not go through keeps its entry, and with it the file the entry
# starts: stopped at the language question (a language not offered), or failing at a journal
# line (the library it would unregister has gone). The entry can be run again.
"$work/setup.exe" --unattended --lang EN >/dev/null 2>&1 || fail "install before the stop"
status=0; "$apps" uninstall CliFront --unattended --lang FR >/dev/null 2>&1 || status=$?
[ $status = 1 ] || fail "stopped uninstall status $status"
[ -x "$uninstaller" ] || fail "a stopped uninstallation deleted the uninstaller"
"$apps" uninstall CliFront --unattended >/dev/null 2>&1 || fail "uninstall after the stop"
[ ! -e "$uninstaller" ] || fail "the uninstaller outlived its uninstallation"
mkdir -p "$work/g"
cat > "$work/g/setup.nfo" <<'SCRIPT'
function init()
UndoKey = "CliGone"
return()

function install()
setundo(1)
ignoreerrors(1)
register("C:\Program Files\Gone\gone.ax")
ignoreerrors(0)
setundo(0)
saveundo(UndoKey)
return()

function uninstall()
execundo(UndoKey)
return()
SCRIPT
"$pack" append "$setvane" "$work/gone.exe" "$work/g/setup.nfo"
"$work/gone.exe" --unattended >/dev/null 2>&1 || fail "install of the gone library"
gone=$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_CliGone.exe
for round in first second; do
    status=0; "$apps" uninstall CliGone --unattended >/dev/null 2>"$work/err" || status=$?
    [ $status = 1 ] || fail "$round failing uninstall status $status"
    grep -q 'ended with status 1' "$work/err" || fail "$round failing uninstall: $(cat "$work/err")"
    [ -x "$gone" ] || fail "a failed uninstallation deleted the uninstaller its entry names"
done
"$reg" delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\CliGone' /f >/dev/null
rm "$gone"

# A damaged installer (a byte changed inside a member's data) says so and changes nothing,
# even where its script would have installed the members before the damaged one.
cp "$work/setup.exe" "$work/damaged.exe"
printf 'X' | dd of="$work/damaged.exe" bs=1 seek=$(($(stat -c %s "$work/damaged.exe") - 20)) \
    conv=notrunc status=none
status=0; "$work/damaged.exe" --unattended --lang EN >/dev/null 2>"$work/err" || status=$?
[ $status = 2 ] || fail "damaged installer status $status"
grep -qx 'Error: The installer is damaged; nothing was changed. (readme.htm)' "$work/err" ||
    fail "damaged installer: $(cat "$work/err")"
[ "$(snapshot)" = "$before" ] || fail "the damaged installer changed the machine"
[ -e "$work/damaged.exe" ] || fail "the damaged installer deleted itself without /D"
# A failed initialisation ends the program before the run and its self-deletion, with /D too:
# the damaged installer, and a program without payload.
cp "$setvane" "$work/bare.exe"
for program in damaged bare; do
    status=0; "$work/$program.exe" --unattended /D >/dev/null 2>&1 || status=$?
    [ $status = 2 ] || fail "$program with /D: status $status"
    [ -e "$work/$program.exe" ] || fail "$program with /D deleted itself after its init failed"
done

# --console without a display: the Estonian texts on the terminal, in UTF-8.
out=$(printf '1\nj\n\n\n\n' | "$work/setup.exe" --console 2>&1) || fail "console: $out"
grep -q 'Jätka (j) / Katkesta (k)' <<<"$out" || fail "console buttons: $out"
grep -q 'Installeerimine õnnestus' <<<"$out" || fail "console finish: $out"
"$apps" uninstall CliFront --unattended >/dev/null 2>&1 || fail "third uninstall"
[ "$(snapshot)" = "$before" ] || fail "machine differs after the console run"

# setvane-run assigns --set after init, as the front end does.
"$run" --set 'windir=C:\WINDOWS' "$work/setup.exe" init install >/dev/null ||
    fail "setvane-run: init saw the --set value"
"$run" "$uninstaller" init uninstall >/dev/null || fail "setvane-run uninstall"
echo "setvane: all checks passed"
