#!/usr/bin/env bash
# lumetrix-subs end to end on host files: names outside cp1252, --charset, the PNG on standard
# output, an index whose extension differs in case, the search beside a video; and that none of
# it sets up a machine root.
set -euo pipefail
subs=$1 data=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export PLATFORM_ROOT="$dir/machine"
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$dir"

# A UTF-8 name and text (with its mark) is opened as it is and printed as the user gave it.
printf '\xef\xbb\xbf1\n00:00:01,000 --> 00:00:02,000\n\xec\xa0\x9c\xeb\xa1\x9c</font>\n' > '자막.srt'
out=$("$subs" dump '자막.srt')
echo "$out" | head -1 | grep -q '^{"file":"자막.srt","format":"SubRip","utf8":true' || fail "dump: $out"
echo "$out" | grep -q '"text":"제로"' || fail "utf8 text: $out"

# A marked file with a byte that is no UTF-8 still prints UTF-8: the byte as U+FFFD.
printf '\xef\xbb\xbf1\n00:00:01,000 --> 00:00:02,000\nbad \xff byte\n' > bad.srt
"$subs" dump bad.srt | grep -q '"text":"bad � byte"' || fail "malformed byte: $("$subs" dump bad.srt)"

# A cp1251 file: Western by default, Cyrillic when asked.
printf '1\n00:00:01,000 --> 00:00:02,000\n\xcf\xf0\xe8\xe2\xe5\xf2\n' > cyr.srt
"$subs" dump cyr.srt --charset cyrillic | grep -q '"text":"Привет"' || fail charset
"$subs" dump cyr.srt | grep -q '"text":"Ïðèâåò"' || fail default charset

# The picture on standard output, its size on the error stream.
"$subs" render cyr.srt --at 1500 --charset 204 -o - 2>size.txt >out.png
[ "$(head -c 8 out.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "png magic"
grep -q '^standard output: [0-9]*x[0-9]*$' size.txt || fail "size line: $(cat size.txt)"

# Frame numbers become times at a rate above 0; any other rate is refused, not ignored.
printf '{1500}{1575}frames\n' > frames.sub
"$subs" dump frames.sub --fps 25 | grep -q '"start":60000,"end":63000' || fail "--fps 25"
for fps in 0 -25 nan inf 1e999 25x ''; do
    status=0
    err=$("$subs" dump frames.sub --fps "$fps" 2>&1 >/dev/null) || status=$?
    [ $status = 2 ] && [ "$err" = "lumetrix-subs: bad or missing value for --fps (see --help)" ] ||
        fail "--fps '$fps': status $status, $err"
done

# A missing file names itself; an unknown extension is not a subtitle file.
err=$("$subs" dump none.srt 2>&1) && fail missing
[ "$err" = "lumetrix-subs: none.srt: no such file" ] || fail "message: $err"

# A picture named by the file is a host file too.
cp "$data/picture.bmp" pic.bmp
printf 'Picture: 0,0:00:01.00,0:00:02.00,a,b,c,d,e,pic.bmp\n' > pic.ssa
"$subs" dump pic.ssa | grep -q '"kind":"picture","width":3,"height":2' || fail "picture: $("$subs" dump pic.ssa)"

# The search beside a video (no machine: its home folder is left out).
mkdir films
cp cyr.srt films/Movie.SRT
out=$("$subs" find films/Movie.avi)
echo "$out" | grep -q "^loaded $dir/films/Movie.srt$" || fail "find: $out"

[ ! -e "$PLATFORM_ROOT" ] || fail "a machine root was set up"
echo "lumetrix-subs: all passed"
