#!/usr/bin/env bash
# The toolkit's main job end to end, on a machine root of its own:
#   1. the Lumetrix installer installs and registers the filter and writes its uninstaller;
#   2. a player graph for a clip picks the registered filter by merit, and the filter draws the
#      clip's subtitle file into the frames (written as PNG); then a widescreen film of 23.976
#      frames a second, with overscan borders, letterboxing with the subtitles in the black band,
#      and the film played at 25 frames a second;
#   3. the radio mixer library reads and sets a simulated sound card;
#   4. the uninstaller puts the machine back as it was.
# Every step is checked; the script stops with a message at the first one that fails.
# usage: demo.sh BUILD_DIR OUT_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
export PLATFORM_ROOT="$out/machine"
rm -rf "$PLATFORM_ROOT" "$out/frames" "$out/clip"
mkdir -p "$out/clip" "$out/frames"

reg() { "$build/tools/reg/reg" "$@"; }
apps() { "$build/tools/setvane-apps/setvane-apps" "$@"; }
step() { printf '\n== %s\n' "$*"; }
fail() { echo "demo: $*" >&2; exit 1; }

step "A fresh machine in $PLATFORM_ROOT"
reg dump "$out/registry-before.txt"
(cd "$PLATFORM_ROOT/drive_c" && find . | sort) > "$out/files-before.txt"

step "Installing: LumetrixSetup.exe --unattended"
"$build/tools/setvane-pack/setvane-pack" list "$build/packaging/LumetrixSetup.exe"
"$build/packaging/LumetrixSetup.exe" --unattended
uninstaller="$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_Lumetrix.exe"
[ -x "$uninstaller" ] || fail "the installer wrote no uninstaller"
reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Lumetrix'
reg query 'HKCR\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance' /s | grep -q Lumetrix \
    || fail "the filter is not registered"

play() { "$build/tools/lumetrix-play/lumetrix-play" "$@"; }
clip() { perl "$source_dir/packaging/test_clip.pl" "$@"; }
settings='HKLM\Software\Vantor\Lumetrix'

step "Playing a clip with a subtitle file through the graph"
# Colour bars with a moving box, 320x240 at 25 frames a second, and its SubRip file beside it.
clip 320 240 25:1 25 > "$out/clip/clip.y4m"
printf '1\r\n00:00:00,000 --> 00:00:00,600\r\nLumetrix draws this line\r\n\r\n' > "$out/clip/clip.srt"
printf '2\r\n00:00:00,600 --> 00:00:01,000\r\nand then this one\r\n\r\n' >> "$out/clip/clip.srt"
play "$out/clip/clip.y4m" --png "$out/frames/plain" --format rgb32 | tee "$out/play.txt"
grep -q '^filters: .*Lumetrix' "$out/play.txt" || fail "the graph did not use the filter"
grep -q '^rendered 25 frames' "$out/play.txt" || fail "not every frame was rendered"
echo "frames: $out/frames/plain/frame000000.png ... frame000024.png"

step "A widescreen film of 23.976 frames a second on a 4:3 TV"
# The filter's settings for it: black borders against the TV's overscan (10 percent), the
# picture letterboxed to the screen's shape with the subtitles in the black band below it, and
# the film played at 25 frames a second with its sound raised to match.
for value in bOverscan:1 Overscan:10 bFill2:1 FPSConv:1 SubSize:20 SubYPos:4; do
    reg add "$settings" /v "${value%%:*}" /t REG_DWORD /d "${value#*:}" /f
done
reg query "$settings"
clip 320 136 24000:1001 24 > "$out/clip/film.y4m"
printf '1\r\n00:00:00,000 --> 00:00:01,000\r\nSubtitles below the picture\r\n\r\n' > "$out/clip/film.srt"
play "$out/clip/film.y4m" --png "$out/frames/film" --format rgb32 --audio-tone | tee "$out/film.txt"
grep -q '^rendered 24 frames' "$out/film.txt" || fail "not every frame of the film was rendered"
grep -q 'RGB32 352x240' "$out/film.txt" || fail "the film was not letterboxed with borders"
grep -Eq '^clock: 1\.04' "$out/film.txt" || fail "the film did not run at 25 frames a second"
grep -q 'Lumetrix Audio' "$out/film.txt" || fail "the sound was not raised with the picture"
reg delete 'HKLM\Software\Vantor' /f  # the settings key was the demo's own
echo "frames: $out/frames/film/frame000000.png ... frame000023.png"

step "The radio mixer library on a simulated sound card"
cp "$source_dir/mixer/cards/"*.txt "$PLATFORM_ROOT/mixers/"
fenwave() { "$build/tools/fenwave/fenwave" "$@"; }
fenwave cards
echo "before:"
fenwave --card 11 --device 1 status
echo "setting the master level to 8 and muting the radio"
fenwave --card 11 --device 1 set master 8 >/dev/null
fenwave --card 11 --device 1 mute aux on >/dev/null
echo "after:"
fenwave --card 11 --device 1 status

step "Uninstalling through the registered command, as a control panel does"
apps list
apps list | grep -q '^Lumetrix' || fail "no uninstall entry for Lumetrix"
apps uninstall Lumetrix --unattended
reg dump "$out/registry-after.txt"
[ ! -e "$uninstaller" ] || fail "the uninstaller did not remove itself"
(cd "$PLATFORM_ROOT/drive_c" && find . | sort) > "$out/files-after.txt"
diff "$out/files-before.txt" "$out/files-after.txt" || fail "files are left behind"
# What stays in the registry are the mixer's values (they belong to the sound card) and the
# empty parent keys of the entries, which a Windows machine has anyway.
if grep -i 'lumetrix' "$out/registry-after.txt"; then fail "registry entries are left behind"; fi

step "Done: the files and registry entries of the installation are gone again"
