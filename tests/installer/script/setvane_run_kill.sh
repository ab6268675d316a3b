#!/usr/bin/env bash
# An installation killed (SIGKILL) at random points, each time followed by the uninstaller it
# left: the machine root must be as it was before (drive tree and registry). The script keeps
# its journal on disk (setundo with the undo key), so what was done before the kill is undone.
set -euo pipefail
run=$1 pack=$2 reg=$3 rounds=${4:-12}
export PLATFORM_ROOT=$(mktemp -d)
trap 'umount "$PLATFORM_ROOT/drive_c/WINDOWS" 2>/dev/null || true; rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$PLATFORM_ROOT/work
mkdir -p "$work"

# A large installation: many directories, files and registry values, one after another.
{
    printf 'function init()\nUndoKey = "KillTest"\nreturn()\n\nfunction install()\n'
    printf 'setundo(1, UndoKey)\n'
    for i in $(seq 1 60); do
        printf 'mkdir("C:\\Program Files\\Kill\\D%d")\n' "$i"
        printf 'uncompress("data.bin", "C:\\Program Files\\Kill\\D%d\\data.bin")\n' "$i"
        printf 'setreg("HKEY_CURRENT_USER\\Software\\Kill\\V%d", "installed %d")\n' "$i" "$i"
        printf 'setreg("HKEY_CURRENT_USER\\Software\\Kept\\Old%d", %d)\n' "$((i % 5))" "$i"
        printf 'createlink("C:\\Links\\Kill\\L%d.lnk", "C:\\Program Files\\Kill\\D%d\\data.bin")\n' \
            "$i" "$i"
    done
    printf 'setundo(0)\nsaveundo(UndoKey)\nreturn()\n\n'
    printf 'function uninstall()\nignoreerrors(1)\nexecundo(UndoKey)\nreturn()\n'
} > "$work/setup.nfo"
head -c 200000 /dev/urandom > "$work/data.bin"
printf 'PROGRAM IMAGE\n' > "$work/program"
"$pack" append "$work/program" "$work/installer.exe" "$work/setup.nfo" "$work/data.bin"

# The machine before: values of the user's that the installation changes, and the key it
# writes into (setreg records values, not the keys it creates).
"$reg" add 'HKCU\Software\Kill' /v Other /t REG_SZ /d 'user' /f >/dev/null
for i in 0 1 2 3 4; do
    "$reg" add 'HKCU\Software\Kept' /v "Old$i" /t REG_SZ /d "user $i" /f >/dev/null
done
"$reg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null
snapshot() {
    (cd "$PLATFORM_ROOT/drive_c" && find . | LC_ALL=C sort && find . -type f | LC_ALL=C sort |
        xargs -d '\n' md5sum)
    "$reg" dump -
}
before=$(snapshot)
sets=(--set 'windir=C:\WINDOWS' --set 'sysdir=C:\WINDOWS\SYSTEM32')
uninstaller=$PLATFORM_ROOT/drive_c/WINDOWS/IPUI_KillTest.exe

uninstall() {
    if [ -f "$uninstaller" ]; then
        "$run" "${sets[@]}" "$uninstaller" init uninstall >/dev/null || fail "uninstall ($1)"
        rm "$uninstaller"  # the front end's self-deletion
    else
        # Killed before the uninstaller was complete: it had changed nothing yet, only its
        # unfinished uninstaller remains under the temporary name.
        rm -f "$uninstaller.part"
    fi
    after=$(snapshot)
    [ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "$1"; }
}

# The whole installation once, to know how long it takes.
start=$(date +%s%N)
"$run" "${sets[@]}" "$work/installer.exe" init install >/dev/null || fail "install"
span=$((($(date +%s%N) - start) / 1000))
uninstall "complete installation"

for round in $(seq 1 "$rounds"); do
    delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % span))
    "$run" "${sets[@]}" "$work/installer.exe" init install >/dev/null &
    child=$!
    sleep "$(awk -v us="$delay" 'BEGIN { printf "%.6f", us / 1e6 }')"
    kill -KILL "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    uninstall "killed after ${delay}us of ${span}us (round $round)"
done

# Run twice, an uninstaller says there is nothing left and succeeds.
"$run" "${sets[@]}" "$work/installer.exe" init install >/dev/null || fail "install"
cp "$uninstaller" "$work/again.exe"
"$run" "${sets[@]}" "$uninstaller" init uninstall >/dev/null || fail "first uninstall"
rm "$uninstaller"
out=$("$run" "${sets[@]}" "$work/again.exe" init uninstall) || fail "second uninstall: $out"
grep -qx 'nothing left to uninstall' <<<"$out" || fail "second run: $out"
rm "$work/again.exe"
# A full disk where the journal lives (a 16 KiB file system, when one can be mounted): the
# install fails once a record cannot be kept, and its uninstaller undoes what was done.
windows=$PLATFORM_ROOT/drive_c/WINDOWS
if mount -t tmpfs -o size=16k tmpfs "$windows" 2>/dev/null; then
    mkdir -p "$windows/SYSTEM32" "$windows/TEMP"
    if "$run" "${sets[@]}" "$work/installer.exe" init install >/dev/null 2>&1; then
        fail "an install whose journal could not be written succeeded"
    fi
    [ -f "$uninstaller" ] || fail "no uninstaller after the failed install"
    "$run" "${sets[@]}" "$uninstaller" init uninstall >/dev/null || fail "uninstall after a full disk"
    rm "$uninstaller"
    umount "$windows"
    after=$(snapshot)
    [ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "full disk"; }
fi
echo "killed installations: all $rounds rounds undone"
