#!/usr/bin/env bash
# The settings sheet as a person uses it: "rundll32 Lumetrix.ax,Configure" opens "Lumetrix
# Properties"; a value is changed on the Picture and on the Subtitles page with mouse and keys,
# the user goes from page to page (each page saves when it is left) and closes with OK. The
# registry then holds the new values. A picture of each page is kept in ARTIFACTS.
set -euo pipefail
rundll32=$1 filter=$2 reg=$3 shot=$4 artifacts=$5
if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run"; exit 77; }
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
export PLATFORM_ROOT=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$artifacts"
key='HKLM\Software\Vantor\Lumetrix'
value() { "$reg" query "$key\\$1" | sed -n 's/^"[^"]*" = [a-z]* //p'; }

"$reg" add "$key\\Overscan" /t REG_DWORD /d 5 >/dev/null
mkdir -p "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32"
cp "$filter" "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax"
(cd "$PLATFORM_ROOT" && exec "$rundll32" Lumetrix.ax,Configure) &
pid=$!

win=
for _ in $(seq 100); do
    win=$(xdotool search --name '^Lumetrix Properties$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || fail "the sheet did not open"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" || true
sleep 0.5

# Dialog units to window pixels: the sheet is the widest page (215 units) with a margin of 7
# units on each side and 4 pixels of tab frame, and 268 units of page below a 14-unit tab row,
# over a 14-unit button row with 7-unit margins. The font's base units are those that give
# the window's size.
eval "$(xdotool getwindowgeometry --shell "$win")"
px() { echo $(( ($1 * bx + 2) / 4 )); }
py() { echo $(( ($1 * by + 4) / 8 )); }
bx=0 by=0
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
click() {  # x y in page dialog units
    xdotool mousemove --window "$win" $(( ox + $(px "$1") )) $(( oy + $(py "$2") )) click 1
    sleep 0.3
}
tab() {  # the tab's x in pixels
    xdotool mousemove --window "$win" "$1" $(( margin + tab / 2 )) click 1
    sleep 0.6
}

# Picture: compensate overscan, 12 percent.
click 18 23
click 142 23
xdotool key --window "$win" ctrl+a
xdotool type --window "$win" --delay 50 "12"
sleep 0.3
"$shot" "$win" "$artifacts/settings-picture.png"

# Subtitles: leaving Picture saved it.
tab $(( margin + $(px 20) + 42 ))
[ "$(value bOverscan)" = 0x00000001 ] || [ "$(value bOverscan)" = 1 ] || fail "bOverscan not saved on leaving the page: $(value bOverscan)"
[ "$(value Overscan)" = 12 ] || [ "$(value Overscan)" = 0x0000000c ] || fail "Overscan not saved: $(value Overscan)"
# Not transparent; the largest size.
click 150 159
click 159 178
sleep 0.3
"$shot" "$win" "$artifacts/settings-subtitles.png"

# Help/About, then OK.
tab $(( margin + $(px 20) + 120 ))
"$shot" "$win" "$artifacts/settings-about.png"
xdotool key --window "$win" Return
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "OK did not close the sheet"
wait "$pid" || fail "rundll32 failed"
pid=

"$reg" query "$key" > "$artifacts/settings-registry.txt"
number() { local v; v=$(value "$1"); echo $(( v )); }
[ "$(number bOverscan)" -eq 1 ] || fail "bOverscan $(value bOverscan)"
[ "$(number Overscan)" -eq 12 ] || fail "Overscan $(value Overscan)"
[ "$(number SubTransparent)" -eq 0 ] || fail "SubTransparent $(value SubTransparent)"
[ "$(number SubSize)" -eq 56 ] || fail "SubSize $(value SubSize)"
[ "$(number Fill)" -eq 75 ] || fail "an untouched value changed: Fill $(value Fill)"
for page in picture subtitles about; do
    [ -s "$artifacts/settings-$page.png" ] || fail "no picture of the $page page"
done
echo "settings sheet: all checks passed"
