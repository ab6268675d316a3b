#!/usr/bin/env bash
# lumetrix-play in its window, driven with the keys a person uses: the arrow keys move through a
# YUV4MPEG2 clip, and a player that is ending (its window closed, or q) does what it was told,
# not what was typed after it.
set -euo pipefail
play=$1 regsvr32=$2 filter=$3
if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "no display and no xvfb-run"; exit 77; }
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$@"
fi
command -v xdotool >/dev/null || { echo "xdotool is not installed"; exit 77; }
export PLATFORM_ROOT=$(mktemp -d) SDL_AUDIODRIVER=dummy
# No D-Bus session: SDL's window would otherwise have one started through the X server, which
# outlives the test. The window libraries SDL loads and unloads again leave allocations that a
# sanitizer build's leak checker can no longer name (their module is gone); the player's own
# leaks are checked by its tests without a window.
export DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

. "$(dirname "$0")/../support/find_window.sh"
keys() {  # window keys...: typed into the window
    local win=$1
    shift
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key "$@"
}
wait_gone() {  # pid what
    for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$1" 2>/dev/null && fail "$2 did not end"
    return 0
}
clip() {  # frames: a 64x48 clip at 25 frames a second
    printf 'YUV4MPEG2 W64 H48 F25:1 C420jpeg\n'
    for _ in $(seq "$1"); do printf 'FRAME\n'; head -c 4608 /dev/zero | tr '\0' '\200'; done
}
mkdir -p "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32"
cp "$filter" "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax"
"$regsvr32" /s 'C:\WINDOWS\SYSTEM32\Lumetrix.ax' || fail "registration"
clip 750 > "$PLATFORM_ROOT/clip.y4m"  # 30 s

# Right twice: 20 of the clip's 30 seconds are passed over, not shown.
"$play" "$PLATFORM_ROOT/clip.y4m" > "$PLATFORM_ROOT/seek.txt" 2>&1 &
pid=$!
win=$(find_window lumetrix)
[ -n "$win" ] || fail "the player's window did not open"
keys "$win" Right Right
wait_gone "$pid" "the player"
wait "$pid" || fail "the player failed: $(cat "$PLATFORM_ROOT/seek.txt")"
pid=
shown=$(sed -n 's/^frames shown \([0-9]*\), dropped \([0-9]*\)$/\1 + \2/p' "$PLATFORM_ROOT/seek.txt")
[ -n "$shown" ] || fail "no frame counts: $(cat "$PLATFORM_ROOT/seek.txt")"
[ $((shown)) -lt 500 ] || fail "the arrow keys did not move through the clip: $shown frames"

# With the tone beside it the clip cannot move (the tone would start again), and the player says
# so instead of passing over the key.
clip 50 > "$PLATFORM_ROOT/short.y4m"
"$play" "$PLATFORM_ROOT/short.y4m" --audio-tone > "$PLATFORM_ROOT/tone.txt" 2>&1 &
pid=$!
win=$(find_window lumetrix)
[ -n "$win" ] || fail "the player's window did not open"
keys "$win" Right
wait_gone "$pid" "the player with the tone"
wait "$pid" || fail "the player with the tone failed: $(cat "$PLATFORM_ROOT/tone.txt")"
pid=
grep -q "^lumetrix-play: $PLATFORM_ROOT/short.y4m: cannot seek while playing with --audio-tone$" \
    "$PLATFORM_ROOT/tone.txt" || fail "no word about the seek: $(cat "$PLATFORM_ROOT/tone.txt")"

# While the pages are open, p is typed into the window and then the player is ended: by q, or by
# the window system's quit request (what closing the window sends; SDL makes the same of
# SIGTERM). Closing the pages ends the player, and they do not open again.
for ending in q close; do
    "$play" "$PLATFORM_ROOT/clip.y4m" --properties > "$PLATFORM_ROOT/pages.txt" 2>&1 &
    pid=$!
    win=$(find_window lumetrix)
    pages=$(find_window 'Lumetrix Properties')
    [ -n "$win" ] && [ -n "$pages" ] || fail "$ending: the window or the pages did not open"
    if [ "$ending" = q ]; then
        keys "$win" q p
    else
        keys "$win" p
        kill -TERM "$pid"
    fi
    sleep 0.5
    keys "$pages" Escape
    wait_gone "$pid" "$ending: the player (the pages came back)"
    wait "$pid" || fail "$ending: the player failed: $(cat "$PLATFORM_ROOT/pages.txt")"
    pid=
done
echo "lumetrix-play keys: all checks passed"
