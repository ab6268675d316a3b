#!/usr/bin/env bash
# The settings sheet as a person uses it: "rundll32 Lumetrix.ax,Configure" opens "Lumetrix
# Properties"; a value is changed on the Picture and on the Subtitles page with mouse and keys,
# the user goes from page to page (each page saves when it is left) and closes with OK. The
# registry then holds the new values. Then the same pages inside a player, on the running
# filter: OK saves both pages, and the Picture change brings the restart warning. A picture of
# each page and of the warning is kept in ARTIFACTS.
set -euo pipefail
rundll32=$1 filter=$2 reg=$3 shot=$4 artifacts=$5 regsvr32=$6 play=$7
if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run"; exit 77; }
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$@"
fi
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
export PLATFORM_ROOT=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$artifacts"
key='HKLM\Software\Vantor\Lumetrix'
value() { "$reg" query "$key" /v "$1" | awk -v name="$1" '$1 == name { print $3 }'; }

"$reg" add "$key" /v Overscan /t REG_DWORD /d 5 /f >/dev/null
mkdir -p "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32"
cp "$filter" "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax"
(cd "$PLATFORM_ROOT" && exec "$rundll32" Lumetrix.ax,Configure) &
pid=$!

. "$(dirname "$0")/../../support/find_window.sh"

# Dialog units to window pixels: the sheet is the widest page (215 units) with a margin of 7
# units on each side and 4 pixels of tab frame, and 268 units of page below a 14-unit tab row,
# over a 14-unit button row with 7-unit margins. The font's base units are those that give
# the window's size.
px() { echo $(( ($1 * bx + 2) / 4 )); }
py() { echo $(( ($1 * by + 4) / 8 )); }
measure() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    bx=0 by=0
    local b m t
    for b in $(seq 3 16); do
        m=$(( (7 * b + 2) / 4 ))
        [ $(( (215 * b + 2) / 4 + 2 * m + 4 )) -eq "$WIDTH" ] && bx=$b
    done
    for b in $(seq 6 30); do
        m=$(( (7 * bx + 2) / 4 )) t=$(( (14 * b + 4) / 8 ))
        [ $(( m + t + (268 * b + 4) / 8 + 4 + m + t + m )) -eq "$HEIGHT" ] && by=$b
    done
    [ "$bx" -gt 0 ] && [ "$by" -gt 0 ] || fail "window size ${WIDTH}x$HEIGHT fits no dialog font"
    margin=$(px 7) tab=$(py 14)
    ox=$(( margin + 2 )) oy=$(( margin + tab + 2 ))
}
click() {  # x y in page dialog units
    xdotool mousemove --window "$win" $(( ox + $(px "$1") )) $(( oy + $(py "$2") )) click 1
    sleep 0.3
}
tab() {  # the tab's x in pixels
    xdotool mousemove --window "$win" "$1" $(( margin + tab / 2 )) click 1
    sleep 0.6
}
subtitles_tab() { tab $(( margin + $(px 20) + 42 )); }
about_tab() { tab $(( margin + $(px 20) + 120 )); }
number() { local v; v=$(value "$1"); echo $(( v )); }
wait_gone() {  # pid what
    for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$1" 2>/dev/null && fail "$2 did not close"
    return 0
}

win=$(find_window 'Lumetrix Properties')
[ -n "$win" ] || fail "the sheet did not open"
sleep 0.5
measure

# Picture: compensate overscan, 12 percent.
click 18 23
click 142 23
xdotool key --window "$win" ctrl+a
xdotool type --window "$win" --delay 50 "12"
sleep 0.3
"$shot" "$win" "$artifacts/settings-picture.png"

# Subtitles: leaving Picture saved it.
subtitles_tab
[ "$(number bOverscan)" -eq 1 ] || fail "bOverscan not saved on leaving the page: $(value bOverscan)"
[ "$(number Overscan)" -eq 12 ] || fail "Overscan not saved: $(value Overscan)"
# Not transparent; the largest size.
click 150 159
click 159 178
sleep 0.3
"$shot" "$win" "$artifacts/settings-subtitles.png"

# Help/About, then OK.
about_tab
"$shot" "$win" "$artifacts/settings-about.png"
# The sheet may close between the key going down and coming up, which xdotool reports as a
# failure; wait_gone checks what matters.
xdotool key --window "$win" Return 2>/dev/null || true
wait_gone "$pid" "the sheet"
# rundll32 does not look at what the entry returns (the sheet's 1 after OK).
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "rundll32 failed with $status"
pid=

"$reg" query "$key" > "$artifacts/settings-registry.txt"
[ "$(number bOverscan)" -eq 1 ] || fail "bOverscan $(value bOverscan)"
[ "$(number Overscan)" -eq 12 ] || fail "Overscan $(value Overscan)"
[ "$(number SubTransparent)" -eq 0 ] || fail "SubTransparent $(value SubTransparent)"
[ "$(number SubSize)" -eq 56 ] || fail "SubSize $(value SubSize)"
[ "$(number Fill)" -eq 75 ] || fail "an untouched value changed: Fill $(value Fill)"
for page in picture subtitles about; do
    [ -s "$artifacts/settings-$page.png" ] || fail "no picture of the $page page"
done

# Inside a player: the frame of the running filter, with Apply.
"$reg" delete "$key" /f >/dev/null
"$regsvr32" 'C:\WINDOWS\SYSTEM32\Lumetrix.ax' >/dev/null || fail "registration"
{
    printf 'YUV4MPEG2 W64 H48 F25:1 C420jpeg\n'
    for i in 1 2 3; do printf 'FRAME\n'; head -c 4608 /dev/zero | tr '\0' '\200'; done
} > "$PLATFORM_ROOT/clip.y4m"
"$play" "$PLATFORM_ROOT/clip.y4m" --null --properties > "$PLATFORM_ROOT/play.txt" &
pid=$!
win=$(find_window 'Lumetrix Properties')
[ -n "$win" ] || fail "the player's frame did not open"
sleep 0.5
measure
click 18 23                      # compensate overscan: acts only on a new filter
"$shot" "$win" "$artifacts/player-picture.png"
subtitles_tab
# The "..." button opens the file chooser; after Escape it is gone from the screen, and the
# page takes the clicks again.
click 192 87
chooser=$(find_window 'Open')
[ -n "$chooser" ] || fail "the subtitle file chooser did not open"
sleep 0.5
xdotool mousemove --window "$chooser" 5 5 key Escape
for _ in $(seq 50); do
    [ -z "$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null)" ] && break
    sleep 0.1
done
[ -z "$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null)" ] ||
    fail "the subtitle file chooser stays on the screen after Escape"
click 150 159                    # not transparent: reaches the filter at once
"$shot" "$win" "$artifacts/player-subtitles.png"
xdotool key --window "$win" Return 2>/dev/null || true
warning=$(find_window 'Lumetrix')
[ -n "$warning" ] || fail "no restart warning"
sleep 0.3
"$shot" "$warning" "$artifacts/player-warning.png"
eval "$(xdotool getwindowgeometry --shell "$warning")"
xdotool mousemove --window "$warning" $(( WIDTH / 2 )) $(( HEIGHT - $(py 7) - $(py 14) / 2 )) click 1
wait_gone "$pid" "the player's frame"
wait "$pid" || fail "lumetrix-play failed"
pid=
grep -q '^filters: .*Lumetrix' "$PLATFORM_ROOT/play.txt" || fail "the filter did not play"
[ "$(number bOverscan)" -eq 1 ] || fail "player: bOverscan $(value bOverscan)"
[ "$(number SubTransparent)" -eq 0 ] || fail "player: SubTransparent $(value SubTransparent)"
for picture in player-picture player-subtitles player-warning; do
    [ -s "$artifacts/$picture.png" ] || fail "no picture $picture"
done
echo "settings sheet: all checks passed"
