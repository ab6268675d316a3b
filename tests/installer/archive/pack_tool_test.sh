#!/usr/bin/env bash
# setvane-pack end to end: create -> list -> extract gives back identical files; append makes
# an installer whose archive start is the program's length; gzip/gunzip through pipes; every
# failure exits non-zero with a one-line message naming the file.
set -eu
pack=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PLATFORM_ROOT=$work/root
cd "$work"
mkdir in out
printf 'setup script\n' >in/setup.nfo
head -c 70000 /dev/urandom >in/random.bin
yes 'text line' | head -c 90000 >in/text.txt
: >in/empty.dat
check() { if ! "$@"; then echo "FAILED: $*"; exit 1; fi; }
fails() {  # fails EXPECTED_TEXT COMMAND...: non-zero exit and one stderr line holding the text
    local want=$1; shift
    if "$@" >/dev/null 2>err.txt; then echo "SHOULD FAIL: $*"; exit 1; fi
    if [ "$(wc -l <err.txt)" -ne 1 ] || ! grep -q -- "$want" err.txt; then echo "BAD MESSAGE for $*:"; cat err.txt; exit 1; fi
}

check "$pack" --help >/dev/null
check "$pack" create a.arc in/setup.nfo in/random.bin in/text.txt in/empty.dat
"$pack" list a.arc >list.txt
check grep -q ' setup.nfo$' list.txt
check grep -q '^ *0 .* empty.dat$' list.txt
check "$pack" extract a.arc -C out
for f in setup.nfo random.bin text.txt empty.dat; do check cmp in/$f out/$f; done
"$pack" extract a.arc text.txt --stdout | cmp - in/text.txt
check "$pack" extract a.arc setup.nfo -C new/deeper   # a missing folder is made
check cmp in/setup.nfo new/deeper/setup.nfo

printf '\177ELF fake program' >prog
check "$pack" append prog inst in/setup.nfo in/random.bin
size=$(stat -c %s prog)
"$pack" list inst | grep -q "^archive start $size, 2 members" || { echo "archive start is not $size"; exit 1; }
check cmp -n "$size" prog inst

"$pack" gzip <in/text.txt | "$pack" gunzip | cmp - in/text.txt
for level in -1 -5 -9; do "$pack" gzip $level --zip in/random.bin z.zip && "$pack" gunzip z.zip | cmp - in/random.bin; done
if command -v gzip >/dev/null; then
    for level in 1 2 3 4 5 6 7 8 9; do gzip -$level -c in/text.txt | "$pack" gunzip | cmp - in/text.txt; done
    gzip -c -N in/setup.nfo | "$pack" gunzip | cmp - in/setup.nfo  # FNAME in the header
fi

fails "missing.arc: cannot open" "$pack" list missing.arc
fails "no payload archive" "$pack" list in/text.txt
fails "no member named nope" "$pack" extract a.arc nope
fails "in/nothing: cannot open" "$pack" create b.arc in/nothing
fails "in/text.txt: bad magic header" "$pack" gunzip in/text.txt
head -c 100 a.arc >cut.arc
fails "cut.arc" "$pack" list cut.arc
cp a.arc bad.arc
printf 'XXXXXXXX' | dd of=bad.arc bs=1 seek=200 conv=notrunc status=none
fails "bad.arc: random.bin: damaged member" "$pack" extract bad.arc random.bin -C out
fails "usage error in .frobnicate" "$pack" frobnicate
fails "usage error in .extract" "$pack" extract
echo "setvane-pack: all checks passed"
