#!/usr/bin/env bash
# The installer's windows driven as a person would, on the X display of the test run: key
# presses and clicks through xdotool on the real windows, one screenshot of each dialog kept
# under the build folder, and the background's gradient read back from the screen.
#
#   1. a tour installer (language, welcome, directory with its folder browser, progress held
#      open by a copy from a pipe, the search dialog cancelled during a long search, a failing
#      finish and its details), in Estonian;
#   2. the shipped installer, in English, installed with mouse clicks; its registration button;
#      then its uninstaller started through the registered command;
#   3. the initialisation failure box of a program without payload.
set -euo pipefail
setvane=$1 pack=$2 apps=$3 reg=$4 check=$5 shipped=$6 shots=$7
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
    echo "no X display, xdotool or xwd: skipped"
    exit 77
fi
export PLATFORM_ROOT=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$PLATFORM_ROOT"' EXIT
# On a failure, what the programs under test printed goes with the message.
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && sed "s|^|${log##*/}: |" "$log" >&2
    done
    exit 1
}
mkdir -p "$shots"
work=$PLATFORM_ROOT/work
mkdir -p "$work"

# The visible window whose class is $1, or with $2 = --name whose title is $1.
visible() { xdotool search --onlyvisible "${2:---classname}" "^$1\$" 2>/dev/null | tail -1; }
# The visible window $1 (found as by visible with $2), waiting for it up to $3 tenths of a
# second (by default 120 seconds: a sanitizer build on a busy two-core machine takes its time
# to install), unless the program started last has ended.
window() {
    local id i last=${pids[-1]:-}
    for i in $(seq "${3:-1200}"); do
        id=$(visible "$1" "${2:-}") || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ -n "$last" ] && ! kill -0 "$last" 2>/dev/null && fail "no window $1: the program ended"
        sleep 0.1
    done
    fail "no window $1"
}
# Waits until window $1 (found as by visible with $2) has gone, up to $3 tenths of a second
# (by default 120 seconds).
gone() {
    local i
    for i in $(seq "${3:-1200}"); do
        [ -z "$(visible "$1" "${2:-}")" ] && return 0
        sleep 0.1
    done
    fail "window $1 stays open"
}
# Screenshot of window class $1 as $shots/$2.png, once it has painted.
shot() {
    local id
    id=$(window "$1")
    sleep 0.4
    xwd -id "$id" -silent > "$work/shot.xwd"
    "$check" png "$work/shot.xwd" "$shots/$2.png"
}
# Keys to the dialog of class $1: it gets the input focus, as a click on its frame gives it.
keys() {
    local id
    id=$(window "$1")
    shift
    xdotool mousemove --window "$id" 2 2
    xdotool windowfocus "$id"
    xdotool key --delay 50 "$@"
}
# A click on the control at dialog units ($3, $4) of the dialog $1 whose width is $2 units.
click() {
    local id width
    id=$(window "$1")
    eval "$(xdotool getwindowgeometry --shell "$id")"
    width=$WIDTH
    local scale_x=$((WIDTH * 1000 / $2)) height_units=$5
    local x=$(($3 * scale_x / 1000)) y=$(($4 * HEIGHT / height_units))
    xdotool mousemove --window "$id" "$x" "$y" click 1
}
wait_exit() {  # pid, expected status
    local status=0
    wait "$1" || status=$?
    [ "$status" = "$2" ] || fail "exit status $status, expected $2"
}

# ---- 1. The tour
mkfifo "$work/pipe"
pipe="Z:$(tr / '\\' <<<"$work/pipe")"
cat > "$work/setup.nfo" <<SCRIPT
function init()
Langs = "ENEnglish ETEesti"
Title = "Tour" + chr(10) + "of every dialog"
AskDir = "Kuhu paigaldada?"
DestDir = "C:\\Program Files\\Tour"
return()

function install()
percent(40)
mkdir(DestDir)
copy("$pipe", fullname(DestDir, "copied.txt"))
percent(70)
Found = findfile("no-such-file.tour", "Otsin faili no-such-file.tour...")
percent(90)
error("The tour ends with a failure")
return()
SCRIPT
"$pack" append "$setvane" "$work/tour.exe" "$work/setup.nfo"
"$work/tour.exe" > "$work/tour.log" 2>&1 &
tour=$!
pids+=("$tour")

shot LanguageDialog language
# The background behind it: every visible cell of the gradient has its brush's colour.
background=$(window Setup)
dialog=$(window LanguageDialog)
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xwd -id "$background" -silent > "$work/background.xwd"
"$check" png "$work/background.xwd" "$shots/background.png"
xwd -root -silent > "$work/screen.xwd" && "$check" png "$work/screen.xwd" "$shots/screen.png"
"$check" gradient "$work/background.xwd" "$X" "$Y" "$WIDTH" "$HEIGHT"

keys LanguageDialog Down Return            # Eesti
gone LanguageDialog
shot WelcomeDialog welcome-et
keys WelcomeDialog j                       # &Jätka
gone WelcomeDialog
shot DirectoryDialog directory
click DirectoryDialog 323 297 29 76        # the "..." button: the folder browser
chooser=$(window 'Valige kataloog:' --name 600)
sleep 0.5
xwd -id "$chooser" -silent > "$work/shot.xwd" && "$check" png "$work/shot.xwd" "$shots/folder-browser.png"
xdotool mousemove --window "$chooser" 5 5 key Escape
# The browser is gone before the directory dialog is used: a browser window left on the screen
# once closed (it has happened, with GTK's chooser) lies over the dialog and takes its clicks.
gone 'Valige kataloog:' --name 50
click DirectoryDialog 323 100 29 76        # into the field, then a new directory
keys DirectoryDialog ctrl+a
xdotool type --delay 20 'C:\Tour\Here'
keys DirectoryDialog Return
gone DirectoryDialog

# The progress dialog waits in the copy until the pipe is written.
shot ProgressDialog progress
echo "through the pipe" > "$work/pipe"
shot SearchDialog search
# Enter is no way out: only the worker's post ends the dialog, so it stays while the search runs.
keys SearchDialog Return
sleep 0.4
[ -n "$(visible SearchDialog)" ] || fail "Enter closed the search dialog during its search"
keys SearchDialog Escape                   # Cancel during the search of every drive
gone SearchDialog
shot FinishDialog finish-failed
keys FinishDialog d                        # &Detailsem info
shot DetailsDialog details
keys DetailsDialog Escape
gone DetailsDialog
keys FinishDialog Return
wait_exit "$tour" 1
[ "$(cat "$PLATFORM_ROOT/drive_c/Tour/Here/copied.txt" 2>/dev/null)" = "through the pipe" ] ||
    fail "the directory typed in was not used; the copy went to:" \
        "$(cd "$PLATFORM_ROOT" && find . -name copied.txt)"

# ---- 2. The shipped installer and its uninstaller
# The keys that hold the uninstall list and the filter category exist on any machine; the
# entries below them are what comes and goes.
"$reg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null
"$reg" add 'HKCR\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance' /f >/dev/null
snapshot() {
    (cd "$PLATFORM_ROOT/drive_c" && find . | LC_ALL=C sort)
    "$reg" dump -
}
before=$(snapshot)
# The registration page opens through a stand-in for the desktop's opener.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" > "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
cp "$shipped" "$work/LumetrixSetup.exe"
PATH="$work/bin:$PATH" SETVANE_REGISTRATION_URL=https://register.example/lumetrix \
    "$work/LumetrixSetup.exe" > "$work/setup.log" 2>&1 &
setup=$!
pids+=("$setup")
shot WelcomeDialog welcome
click WelcomeDialog 187 102 84 98          # Next
gone WelcomeDialog
shot FinishDialog finish
click FinishDialog 249 149 81 95           # On-line Registration
wait_exit "$setup" 0
[ "$(cat "$work/opened")" = "https://register.example/lumetrix" ] || fail "registration page"
[ -f "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax" ] || fail "not installed"
uninstaller=$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_Lumetrix.exe
[ -x "$uninstaller" ] || fail "no uninstaller"

"$apps" uninstall Lumetrix > "$work/uninstall.log" 2>&1 &
uninstall=$!
pids+=("$uninstall")
shot FinishDialog finish-uninstall
keys FinishDialog Return
wait_exit "$uninstall" 0
[ ! -e "$uninstaller" ] || fail "the uninstaller is still there"
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot) >&2; fail "machine differs"; }

# ---- 3. A program without payload: the failure box, and no other window
"$setvane" > "$work/bare.log" 2>&1 &
bare=$!
pids+=("$bare")
shot MessageBox init-failed
[ -z "$(visible Setup)" ] || fail "a background window"
keys MessageBox Return
wait_exit "$bare" 2
echo "gui tour: all checks passed; screenshots in $shots"
