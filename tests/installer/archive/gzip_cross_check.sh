#!/usr/bin/env bash
# Cross-check of the encoder against GNU gzip: for every file of a generated corpus the member
# written by `setvane-pack gzip` (level 9) must equal `gzip -9 -n` byte for byte, except header
# byte 9 (the OS: 0x0B here, 0x03 there), and must decode back through our decoder and gzip.
#
# usage: gzip_cross_check.sh SETVANE_PACK SOURCE_DIR [small|large|large-if-asked]
# The small corpus (a few hundred KB) runs in the default test run; the large one (tens of MB:
# text, source, binaries, random and repetitive data, sizes around the 32 KiB window, the
# 32,767-symbol block limit and the 64 KiB slide, and one streamed member past 2 GiB) runs with
# CODEC_CROSS_CHECK=large or the ctest label "cross_check". Both have files that put the only
# long match just within or just beyond the search's chain limit of each level; those are
# compared with gzip at every level.
set -eu
pack=$1
src=$2
size=${3:-${CODEC_CROSS_CHECK:-small}}
if [ "$size" = large-if-asked ]; then
    [ "${CODEC_CROSS_CHECK:-}" = large ] || { echo "large cross-check not asked for (CODEC_CROSS_CHECK=large): skipped"; exit 77; }
    size=large
fi
command -v gzip >/dev/null || { echo "gzip not installed: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PLATFORM_ROOT=$work/root
corpus=$work/corpus
mkdir -p "$corpus"

# Incompressible bytes from a seeded stream (so that failures reproduce), else the kernel's.
random_file() {  # random_file NAME BYTES
    if command -v openssl >/dev/null; then
        openssl enc -aes-128-ctr -pass pass:"$1" -nosalt -pbkdf2 </dev/zero 2>/dev/null | head -c "$2" >"$corpus/$1"
    else
        head -c "$2" /dev/urandom >"$corpus/$1"
    fi
}
sources() { find "$src" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.md' -o -name '*.txt' \) -not -path '*/build/*' | sort | xargs cat; }
text() {  # words in varying lines
    local n=$1
    sources | tr -cs 'A-Za-z' '\n' | awk 'NF{w[NR%997]=$0} END{srand(7); for(i=0;i<'"$n"';i++){printf "%s%s", w[int(rand()*997)], (rand()<0.1?"\n":" ")}}'
}

# "#abcdef" + a 20-byte tail, then n strings "abc" + a letter after "d" (each one more step on
# the hash chain of "abc"), then past a separator the first string again: its 26-byte match is
# found only when the chain limit (4, 8, 16, 32, 128, 256, 1024 or 4096) reaches that far back.
chain_file() {  # chain_file N
    awk -v n="$1" 'BEGIN { srand(1); printf "#abcdef0123456789ABCDEFGHIJ";
        for (i = 0; i < n; i++) printf "abc%c", 101 + int(rand() * 22);
        printf "\n~!abcdef0123456789ABCDEFGHIJ\n" }' >"$corpus/chain_$1"
}
for limit in 4 8 16 32 128 256 1024 4096; do
    for n in $((limit - 2)) $((limit - 1)) $limit $((limit + 1)); do chain_file "$n"; done
done
# The same for the lazy search after a match of 40 bytes (levels 8 and 9 search a quarter of
# their chain there: 256 and 1024 steps): "Zabc" + the tail matches 40 bytes of an earlier
# copy, and the string one byte on ("abc" + the 50-byte tail) 53 bytes of the first, n + 2
# steps back.
lazy_file() {  # lazy_file N
    awk -v n="$1" -v l=defghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQ 'BEGIN { srand(2);
        printf "#Qabc%sYZabc%s!", l, substr(l, 1, 36);
        for (i = 0; i < n; i++) printf "abc%c", 101 + int(rand() * 22);
        printf "~Zabc%s\n", l }' >"$corpus/lazy_$1"
}
for limit in 256 1024; do
    for n in $((limit - 3)) $((limit - 2)) $((limit - 1)); do lazy_file "$n"; done
done

if [ "$size" = large ]; then
    for n in 1 2 3 100 1000 32767 32768 32769 65273 65274 65275 65535 65536 65537 98301 98302 131072 200000 1048576; do
        random_file "random_$n" "$n"
        head -c "$n" /dev/zero >"$corpus/zero_$n"
        head -c "$n" /dev/zero | tr '\0' 'a' >"$corpus/a_$n"
        yes 'abcdefghij0123456789' | head -c "$n" >"$corpus/pattern_$n"
    done
    sources >"$corpus/sources"
    for n in 32767 65536 300000; do sources | head -c "$n" >"$corpus/sources_$n"; done
    text 400000 >"$corpus/text"
    text 2000000 | head -c 8000000 >"$corpus/text_big"
    for b in "$pack" /bin/bash /usr/bin/cmake /usr/bin/gzip /usr/bin/ninja; do
        [ -f "$b" ] && cp "$b" "$corpus/bin_$(basename "$b")"
    done
    # Mixed: incompressible stretches between text, so blocks switch between stored and coded.
    { for i in 1 2 3 4 5 6; do text 3000; head -c $((i * 7000)) "$corpus/random_1048576"; done; } >"$corpus/mixed"
    # 0x00 and 0xFF runs of 100,000 bytes: 132 bytes, not 133.
    head -c 100000 /dev/zero | tr '\0' '\377' >"$corpus/ff_100000"
    head -c 100000 /dev/zero >"$corpus/zero_100000"
    head -c 100000 /dev/zero | tr '\0' 'a' >"$corpus/a_100000"
else
    for n in 0 1 3 32768 65537; do random_file "random_$n" "$n"; done
    random_file random_98302 98302
    for n in 32769 65536; do head -c "$n" /dev/zero | tr '\0' 'a' >"$corpus/a_$n"; done
    yes 'abcdefghij0123456789' | head -c 70000 >"$corpus/pattern_70000"
    sources | head -c 150000 >"$corpus/sources"
    { text 2000; head -c 20000 "$corpus/random_98302"; text 2000; } >"$corpus/mixed"
fi

fail=0 count=0 bytes=0
for f in "$corpus"/*; do
    ours=$work/ours.gz
    "$pack" gzip "$f" "$ours"
    if ! cmp -s <(tail -c +11 "$ours") <(gzip -9 -n -c <"$f" | tail -c +11); then
        echo "MISMATCH: $(basename "$f") ($(stat -c %s "$f") bytes)"
        fail=1
    fi
    if ! "$pack" gunzip -c "$ours" | cmp -s - "$f" || ! gzip -dc <"$ours" | cmp -s - "$f"; then
        echo "ROUND TRIP FAILED: $(basename "$f")"
        fail=1
    fi
    case $(basename "$f") in
    chain_* | lazy_*)
        for level in 1 2 3 4 5 6 7 8; do
            "$pack" gzip -$level -c <"$f" >"$ours"
            if ! cmp -s <(tail -c +11 "$ours") <(gzip -$level -n -c <"$f" | tail -c +11); then
                echo "MISMATCH: $(basename "$f") at level $level"
                fail=1
            fi
        done
        ;;
    esac
    if [ "$size" = large ]; then  # our decoder on what gzip writes at every level
        for level in 1 3 5 6 9; do
            gzip -$level -c <"$f" | "$pack" gunzip | cmp -s - "$f" || { echo "DECODE FAILED: gzip -$level $(basename "$f")"; fail=1; }
        done
    fi
    count=$((count + 1))
    bytes=$((bytes + $(stat -c %s "$f")))
done
# A member whose total passes 2 GiB (incompressible input at level 1), streamed: the tool
# reports success and gzip finds the member whole, CRC and size.
if [ "$size" = large ]; then
    if ! (set -o pipefail; head -c 2200000000 /dev/urandom | "$pack" gzip -1 -c | gzip -t); then
        echo "STREAM PAST 2 GiB FAILED"
        fail=1
    fi
fi
echo "checked $count files, $bytes bytes ($size corpus)"
exit $fail
