#!/usr/bin/env bash
# setvane-pack end to end: create -> list -> extract gives back identical files; append makes
# an installer whose archive start is the program's length; gzip/gunzip through pipes; every
# failure exits non-zero with a one-line message naming the file.
set -eu
pack=$1
work=$(mktemp -d)
trap 'umount "$work/small" 2>/dev/null || true; rm -rf "$work"' EXIT
export PLATFORM_ROOT=$work/root
cd "$work"
mkdir in out
printf 'setup script\n' >in/setup.nfo
head -c 70000 /dev/urandom >in/random.bin
yes 'text line' | head -c 90000 >in/text.txt
: >in/empty.dat
# Memory limits show allocations sized from claims; a sanitizer build cannot run under one
# (its shadow memory alone passes it), so there the limit is left off.
limit=300000
if ! sh -c "ulimit -v $limit; \"\$0\" --help" "$pack" >/dev/null 2>&1; then limit=unlimited; fi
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
for level in -1 -5 -9; do "$pack" gzip $level --zip in/random.bin z.zip && "$pack" gunzip -c z.zip | cmp - in/random.bin; done
if command -v gzip >/dev/null; then
    for level in 1 2 3 4 5 6 7 8 9; do gzip -$level -c in/text.txt | "$pack" gunzip | cmp - in/text.txt; done
    gzip -c -N in/setup.nfo | "$pack" gunzip | cmp - in/setup.nfo  # FNAME in the header
fi

fails "missing.arc: cannot open" "$pack" list missing.arc
fails "no payload archive" "$pack" list in/text.txt
fails "no member named nope" "$pack" extract a.arc nope
fails "in/nothing: cannot open" "$pack" create b.arc in/nothing
# A failing create or append keeps the file that was there and leaves nothing half written.
cp a.arc a.keep
cp inst inst.keep
fails "in/nothing: cannot open" "$pack" create a.arc in/setup.nfo in/nothing
fails "in/nothing: cannot open" "$pack" append prog inst in/setup.nfo in/nothing
check cmp a.arc a.keep
check cmp inst inst.keep
[ -z "$(ls | grep -E '^(a\.arc|inst)\.......$')" ] || { echo "FAILED: left behind: $(ls)"; exit 1; }
[ ! -e b.arc ] || { echo "FAILED: b.arc made by a failing create"; exit 1; }
fails "in/text.txt: bad magic header" "$pack" gunzip -c in/text.txt
fails "in/text.txt: unknown suffix" "$pack" gunzip in/text.txt
head -c 100 a.arc >cut.arc
fails "cut.arc" "$pack" list cut.arc
# Files that are no archive, or a truncated installer, whatever their last 4 bytes say.
fails "in/text.txt: no payload archive" "$pack" extract in/text.txt -C out
fails "no payload archive" "$pack" list "$pack"
head -c $(($(stat -c %s inst) - 3000)) inst >cut.exe
printf '\x00\x00\x00\x00' >>cut.exe
fails "cut.exe: no payload archive" "$pack" list cut.exe
printf '\x10\x00\x00\x00' | dd of=cut.exe bs=1 seek=$(($(stat -c %s cut.exe) - 4)) conv=notrunc status=none
fails "cut.exe: no payload archive" "$pack" list cut.exe
cp a.arc bad.arc
printf 'XXXXXXXX' | dd of=bad.arc bs=1 seek=200 conv=notrunc status=none
fails "bad.arc: random.bin: damaged member" "$pack" extract bad.arc random.bin -C out
# A folder is packed with every file below it, named relative to it, and extracted again.
mkdir -p tree/sub/deeper && printf 'a' >tree/a.txt && printf 'b' >tree/sub/b.txt
printf 'c' >tree/sub/deeper/c$'\xc3\xa9'.txt
check "$pack" create tree.arc tree
check "$pack" list tree.arc >tree.txt
# Names are listed, and taken as MEMBER, as the host spells them (UTF-8).
for name in 'a.txt' 'sub\b.txt' 'sub\deeper\c' 'sub\deeper\c'$'\xc3\xa9''.txt'; do
    grep -qF " $name" tree.txt || { echo "FAILED: member $name"; cat tree.txt; exit 1; }
done
"$pack" extract tree.arc 'sub\deeper\c'$'\xc3\xa9''.txt' --stdout | cmp - tree/sub/deeper/c$'\xc3\xa9'.txt
check "$pack" extract tree.arc 'sub\deeper\c'$'\xc3\xa9''.txt' -C tree.one
check cmp tree.one/sub/deeper/c$'\xc3\xa9'.txt tree/sub/deeper/c$'\xc3\xa9'.txt
fails "no member named c"$'\xc3\xa8'".txt" "$pack" extract tree.arc c$'\xc3\xa8'.txt --stdout
check "$pack" extract tree.arc -C tree.out
check diff -r tree tree.out
mkdir -p odd && printf 'x' >'odd/back\slash' && printf 'y' >odd/$'\xe4\xb8\xad'
fails "name the archive cannot hold" "$pack" create odd.arc odd
rm 'odd/back\slash'
fails "name the archive cannot hold" "$pack" create odd.arc odd
# Member names that cannot be extracted say why: leaving the folder, or no valid file name.
printf 'x' >in/colon
check "$pack" create names.arc in/colon
printf ':' | dd of=names.arc bs=1 seek=$((4 + 1)) conv=notrunc status=none  # the name is now c:lon
fails "names.arc: c:lon: member name is not a valid file name" "$pack" extract names.arc -C out
printf '.\\.' | dd of=names.arc bs=1 seek=4 conv=notrunc status=none       # the name is now .\.on
fails "member name would leave the folder" "$pack" extract names.arc -C out
# Compressed data is not written to a terminal.
if command -v script >/dev/null; then
    script -qec "\"$pack\" gzip -c in/text.txt" /dev/null >tty.txt 2>&1 && { echo "FAILED: gzip to a terminal"; exit 1; }
    grep -q "not written to a terminal" tty.txt || { echo "FAILED: terminal message"; cat tty.txt; exit 1; }
fi
# gzip's own forms: FILE to FILE.gz and back, the original removed unless -k; -c, -t, -d.
cp in/text.txt g.txt
check "$pack" gzip g.txt
[ ! -e g.txt ] && [ -e g.txt.gz ] || { echo "FAILED: gzip FILE"; exit 1; }
check "$pack" gunzip -t g.txt.gz
check "$pack" gunzip -k g.txt.gz
check cmp g.txt in/text.txt
fails "g.txt: already exists" "$pack" gunzip g.txt.gz
rm g.txt
check "$pack" gzip -d g.txt.gz
[ -e g.txt ] && [ ! -e g.txt.gz ] || { echo "FAILED: gzip -d FILE"; exit 1; }
check "$pack" gzip -k -5 g.txt
check cmp <("$pack" gzip -dc g.txt.gz) g.txt
check cmp <("$pack" gzip -c g.txt | "$pack" gunzip) g.txt
fails "g.txt.gz: bad CRC" sh -c 'printf "\\1" | dd of=g.txt.gz bs=1 seek=$(($(stat -c %s g.txt.gz) - 8)) conv=notrunc status=none; "$0" gunzip -t g.txt.gz' "$pack"
# A link already in the folder where a member goes is replaced, not written through.
mkdir linked && printf 'outside\n' >outside.txt && ln -s ../outside.txt linked/text.txt
check "$pack" extract a.arc text.txt -C linked
check cmp outside.txt <(printf 'outside\n')
[ ! -L linked/text.txt ] || { echo "FAILED: the link stays"; exit 1; }
check cmp linked/text.txt in/text.txt
# A member whose directory claims far more bytes than its data holds fails without taking
# that much memory.
check "$pack" create one.arc in/setup.nfo
# unpackedSize of the only entry: after the start word's count (4) and the name with its NUL.
start=$(od -An -tu4 -j $(($(stat -c %s one.arc) - 4)) -N4 one.arc | tr -d ' ')
printf '\xf0\xff\xff\x7f' | dd of=one.arc bs=1 seek=$((start + 4 + 10 + 4)) conv=notrunc status=none
fails "setup.nfo: damaged member" sh -c 'ulimit -v $1; "$0" extract one.arc setup.nfo --stdout' "$pack" "$limit"
if command -v gzip >/dev/null; then
    # Every member of a multi-member file, as gzip decodes it; trailing garbage fails.
    { printf 'one\n' | gzip; printf 'two\n' | gzip; } >multi.gz
    check cmp <("$pack" gunzip -c multi.gz) <(printf 'one\ntwo\n')
    { cat multi.gz; printf 'junk'; } >junk.gz
    fails "junk.gz: trailing garbage" "$pack" gunzip junk.gz
    [ ! -e junk ] && [ -e junk.gz ] || { echo "FAILED: a failing gunzip leaves its output"; exit 1; }
    # Level 9 over more than 1 GiB, in bounded memory (the one-call form cannot count that).
    # Where no limit applies (a sanitizer build, ten times slower) 64 MiB check the round trip
    # alone; the bound is shown by the run that has the limit.
    if [ "$limit" = unlimited ]; then huge=64; else huge=1100; fi
    head -c ${huge}M /dev/zero | (ulimit -v $limit; "$pack" gzip -9) >huge.gz || { echo "FAILED: gzip -9 of $huge MiB"; exit 1; }
    [ "$(gzip -dc huge.gz | wc -c)" = $((huge * 1048576)) ] || { echo "FAILED: gzip -9 round trip"; exit 1; }
    rm huge.gz
    # A trailer claiming 2 GiB does not size the output buffer.
    head -c 2200000 /dev/urandom | gzip -1 >big.gz
    printf '\xf0\xff\xff\x7f' | dd of=big.gz bs=1 seek=$(($(stat -c %s big.gz) - 4)) conv=notrunc status=none
    fails "big.gz: uncompressed size differs" sh -c 'ulimit -v $1; "$0" gunzip -t big.gz' "$pack" "$limit"
fi
# A ZIP64 entry is named as such (its sizes live in an extra field the codec does not read).
printf 'PK\x03\x04\x2d\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\x01\x00\x00\x00a\x03\x00' >z64.zip
fails "z64.zip: ZIP64 entries are not supported" "$pack" gunzip -t z64.zip
# A full disk: the bytes reach the file only when it is closed, and that failure counts.
fails "cannot write" sh -c '"$0" extract a.arc text.txt --stdout >/dev/full' "$pack"
"$pack" gzip in/text.txt t.gz
fails "cannot write" "$pack" gunzip t.gz /dev/full
if mkdir small && mount -t tmpfs -o size=16k tmpfs small 2>/dev/null; then
    fails "text.txt: cannot write" "$pack" extract a.arc text.txt -C small
    # An archive that does not fit leaves the one there before, and no partial file.
    rm -f small/*
    "$pack" create small/s.arc in/setup.nfo
    cp small/s.arc s.keep
    fails "small/s.arc: cannot write the archive" "$pack" create small/s.arc in/random.bin
    check cmp small/s.arc s.keep
    [ "$(ls small)" = s.arc ] || { echo "FAILED: left in small/: $(ls small)"; exit 1; }
    umount small
fi
# An output that is also an input is refused before anything is truncated.
cp in/text.txt self.txt
fails "self.txt: is also the output" "$pack" create self.txt self.txt
check cmp self.txt in/text.txt
fails "is also the output" "$pack" create a.arc in/setup.nfo a.arc
check "$pack" list a.arc >/dev/null
fails "is also the output" "$pack" append inst inst in/setup.nfo
# So is an output below a folder given as input (a second create into the folder); the file
# being written beside it is never packed into itself.
mkdir selfdir && cp in/setup.nfo selfdir/
check "$pack" create selfdir/p.arc selfdir
fails "selfdir/p.arc: is also the output" "$pack" create selfdir/p.arc selfdir
"$pack" list selfdir/p.arc | grep -q '^archive start 0, 1 members' || { echo "FAILED: selfdir/p.arc changed"; exit 1; }
check "$pack" append prog selfdir/inst selfdir
"$pack" list selfdir/inst | grep -q '^archive start .*, 2 members' || { echo "FAILED: selfdir/inst members"; exit 1; }
# gzip IN OUT streams into OUT: the same file under either name is refused and kept whole.
ln -s self.txt self-link.txt
for out in self.txt ./self.txt self-link.txt; do
    fails "self.txt: is also the output" "$pack" gzip -9 self.txt $out
    check cmp self.txt in/text.txt
done
fails "usage error in .frobnicate" "$pack" frobnicate
fails "usage error in .extract" "$pack" extract
# Host paths are host files: a folder name with no cp1252 spelling is fine, and no machine
# root is made as a side effect.
mkdir -p $'\xe4\xb8\xad' && printf 'z' >$'\xe4\xb8\xad'/z.txt
check "$pack" create $'\xe4\xb8\xad'/z.arc $'\xe4\xb8\xad'/z.txt
check "$pack" extract $'\xe4\xb8\xad'/z.arc -C $'\xe4\xb8\xad'/out
check cmp $'\xe4\xb8\xad'/out/z.txt $'\xe4\xb8\xad'/z.txt
[ ! -e "$PLATFORM_ROOT" ] || { echo "FAILED: setvane-pack made a machine root"; exit 1; }
echo "setvane-pack: all checks passed"
