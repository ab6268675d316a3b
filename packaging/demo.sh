#!/usr/bin/env bash
# The toolkit's main job end to end, on a machine root of its own:
#   1. the Lumetrix installer installs and registers the filter and writes its uninstaller;
#   2. a player graph for a clip picks the registered filter by merit, and the filter draws the
#      clip's subtitle file into the frames (written as PNG);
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
mkdir -p "$out/clip"

reg() { "$build/tools/reg/reg" "$@"; }
apps() { "$build/tools/setvane-apps/setvane-apps" "$@"; }
step() { printf '\n== %s\n' "$*"; }
fail() { echo "demo: $*" >&2; exit 1; }

step "A fresh machine in $PLATFORM_ROOT"
reg export "$out/registry-before.txt"
(cd "$PLATFORM_ROOT/drive_c" && find . | sort) > "$out/files-before.txt"

step "Installing: LumetrixSetup.exe --unattended"
"$build/tools/setvane-pack/setvane-pack" list "$build/packaging/LumetrixSetup.exe"
"$build/packaging/LumetrixSetup.exe" --unattended
uninstaller="$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_Lumetrix.exe"
[ -x "$uninstaller" ] || fail "the installer wrote no uninstaller"
reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Lumetrix'
reg query 'HKCR\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance' /s | grep -q Lumetrix \
    || fail "the filter is not registered"

step "Playing a clip with a subtitle file through the graph"
# A 320x240 clip of 25 frames that darkens frame by frame, and its SubRip file beside it.
{
    printf 'YUV4MPEG2 W320 H240 F25:1 Ip A1:1 C420jpeg\n'
    for i in $(seq 0 24); do
        printf 'FRAME\n'
        head -c 76800 /dev/zero | tr '\0' "\\$(printf '%03o' $((200 - 4 * i)))"
        head -c 19200 /dev/zero | tr '\0' '\120'
        head -c 19200 /dev/zero | tr '\0' '\260'
    done
} > "$out/clip/clip.y4m"
printf '1\r\n00:00:00,000 --> 00:00:00,600\r\nLumetrix draws this line\r\n\r\n' > "$out/clip/clip.srt"
printf '2\r\n00:00:00,600 --> 00:00:01,000\r\nand then this one\r\n\r\n' >> "$out/clip/clip.srt"
"$build/tools/lumetrix-play/lumetrix-play" "$out/clip/clip.y4m" --png "$out/frames" --format rgb32 \
    | tee "$out/play.txt"
grep -q '^filters: .*Lumetrix' "$out/play.txt" || fail "the graph did not use the filter"
grep -q '^rendered 25 frames' "$out/play.txt" || fail "not every frame was rendered"
echo "frames: $out/frames/frame000000.png ... frame000024.png"

step "The radio mixer library on a simulated sound card"
cp "$source_dir/mixer/cards/"*.txt "$PLATFORM_ROOT/mixers/"
fenwave() { "$build/tools/fenwave/fenwave" "$@"; }
fenwave cards
fenwave --card 11 --device 1 set master 8 | grep -v '^notify'
fenwave --card 11 --device 1 mute aux on | grep -v '^notify'
fenwave --card 11 --device 1 status

step "Uninstalling through the registered command, as a control panel does"
apps list
apps list | grep -q '^Lumetrix' || fail "no uninstall entry for Lumetrix"
apps uninstall Lumetrix --unattended
reg export "$out/registry-after.txt"
[ ! -e "$uninstaller" ] || fail "the uninstaller did not remove itself"
(cd "$PLATFORM_ROOT/drive_c" && find . | sort) > "$out/files-after.txt"
diff "$out/files-before.txt" "$out/files-after.txt" || fail "files are left behind"
# What stays in the registry are the mixer's values (they belong to the sound card) and the
# empty parent keys of the entries, which a Windows machine has anyway.
if grep -i 'lumetrix' "$out/registry-after.txt"; then fail "registry entries are left behind"; fi

step "Done: the files and registry entries of the installation are gone again"
