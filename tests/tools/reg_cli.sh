#!/usr/bin/env bash
# The reg tool end to end: add, query, delete, export/import of .reg files, dump/load, check,
# and its errors.
set -euo pipefail
reg=$1
export PLATFORM_ROOT=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT" "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

# The README's examples, as written there.
reg() { "$reg" "$@"; }
reg add 'HKLM\Software\Maker\Product' /v HomeDir /d 'C:\Films'
reg add 'HKCU\Software\Maker' /v Count /t REG_DWORD /d 42
reg add 'HKCU\Software\Maker' /v Paths /t REG_MULTI_SZ /d 'C:\a\0D:\b'
reg add 'HKCU\Software\Maker' /ve /d 'the default' /f
reg query 'HKLM\Software\Maker' /s >/dev/null
reg query 'HKCU\Software\Maker' /v Count >/dev/null
reg export 'HKCU\Software\Maker' maker.reg /y
reg delete 'HKCU\Software\Maker' /v Count /f
reg delete 'HKCU\Software\Maker' /f
reg import maker.reg
reg dump backup.txt
reg load backup.txt
reg check >/dev/null
unset -f reg

# Every type, with awkward names and texts, through a .reg file and back.
"$reg" add 'hklm\Software\Types' /v 'Text "q" \ = ;' /d 'C:\Films "new" = 1 café'
"$reg" add 'HKEY_LOCAL_MACHINE\Software\Types' /v Expand /t REG_EXPAND_SZ /d '%TEMP%\x'
"$reg" add 'HKLM\Software\Types' /v Multi /t REG_MULTI_SZ /d 'one|two|três' /s '|'
"$reg" add 'HKLM\Software\Types' /v Dword /t REG_DWORD /d 0xfffffffe
"$reg" add 'HKLM\Software\Types' /v Qword /t reg_qword /d 18446744073709551615
"$reg" add 'HKLM\Software\Types' /v Blob /t REG_BINARY /d "$(printf '%02x' $(seq 0 60))"
"$reg" add 'HKLM\Software\Types' /v Nothing /t REG_NONE
"$reg" add 'HKLM\Software\Types' /ve /d ''
"$reg" add 'HKLM\Software\Types\Empty Key'

expected=$(printf '%s\n' '' 'HKEY_LOCAL_MACHINE\Software\Types' \
    '    (Default)    REG_SZ    ' \
    "    Blob    REG_BINARY    $(printf '%02X' $(seq 0 60))" \
    '    Dword    REG_DWORD    0xfffffffe' \
    '    Expand    REG_EXPAND_SZ    %TEMP%\x' \
    '    Multi    REG_MULTI_SZ    one\0two\0três' \
    '    Nothing    REG_NONE    ' \
    '    Qword    REG_QWORD    0xffffffffffffffff' \
    '    Text "q" \ = ;    REG_SZ    C:\Films "new" = 1 café' \
    '' 'HKEY_LOCAL_MACHINE\Software\Types\Empty Key')
[ "$("$reg" query 'HKLM\Software\Types')" = "$expected" ] || fail "query layout"

"$reg" dump 'HKLM\Software\Types' before.txt
"$reg" export 'HKLM\Software\Types' types.reg
[ "$(head -c 2 types.reg | od -An -tx1 | tr -d ' ')" = fffe ] || fail "no UTF-16 byte-order mark"
iconv -f UTF-16LE -t UTF-8 types.reg > types.txt
grep -qx $'"Dword"=dword:fffffffe\r' types.txt || fail "dword line"
grep -qxF $'"Text \\"q\\" \\\\ = ;"="C:\\\\Films \\"new\\" = 1 café"\r' types.txt || fail "sz line"
grep -q '^"Blob"=hex:00,01,.*,\\'$'\r''$' types.txt || fail "long hex lists are wrapped"
"$reg" delete 'HKLM\Software\Types' /f
if "$reg" query 'HKLM\Software\Types' 2>/dev/null; then fail "delete"; fi
"$reg" import types.reg
"$reg" dump 'HKLM\Software\Types' after.txt
diff before.txt after.txt || fail ".reg round trip"

# The ANSI form, and deletions of keys and values.
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Old]\r\n"Name"="caf\xe9"\r\n"E"=hex(2):25,50,25,00\r\n' \
    > old.reg
printf '[HKEY_CURRENT_USER\\Old\\Gone]\r\n"x"=dword:1\r\n' >> old.reg
"$reg" import old.reg
"$reg" query 'HKCU\Old' | grep -qx '    Name    REG_SZ    café' || fail "ANSI text"
"$reg" query 'HKCU\Old' | grep -qx '    E    REG_EXPAND_SZ    %P%' || fail "ANSI hex(2)"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER\\Old\\Gone]\r\n' > del.txt
printf '[HKEY_CURRENT_USER\\Old]\r\n"Name"=-\r\n' >> del.txt
iconv -f UTF-8 -t UTF-16LE del.txt | { printf '\xff\xfe'; cat; } > del.reg
"$reg" import del.reg
[ "$("$reg" query 'HKCU\Old')" = $'\nHKEY_CURRENT_USER\\Old\n    E    REG_EXPAND_SZ    %P%' ] \
    || fail "deletions"

# Values and their defaults.
"$reg" delete 'HKCU\Old' /va /f
[ "$("$reg" query 'HKCU\Old')" = $'\nHKEY_CURRENT_USER\\Old' ] || fail "/va"

# The exact text form round-trips the whole registry byte for byte.
"$reg" dump all.txt
"$reg" delete 'HKLM\Software' /f
"$reg" load all.txt
"$reg" dump - | diff - all.txt || fail "dump round trip"
# Host files are host files: no drive letters, and a missing one touches no registry.
err=$("$reg" import 'C:\nothing.reg' 2>&1) && fail "missing import file"
[ "$err" = 'reg: C:\nothing.reg: cannot open: No such file or directory' ] || fail "message: $err"
fresh=$(mktemp -d)
rmdir "$fresh"
PLATFORM_ROOT=$fresh "$reg" load "$work/none.txt" 2>/dev/null && fail "missing load file"
[ ! -e "$fresh" ] || fail "a failed load set up a machine root"
# '-' is standard input; one that cannot be read is a failure, not an empty file.
for command in load import; do
    err=$("$reg" $command - 2>&1 <&-) && fail "$command from a closed standard input"
    [ "$err" = 'reg: -: cannot read: Bad file descriptor' ] || fail "$command -: $err"
done
"$reg" dump 'HKCU\Old' - | "$reg" load - || fail "load from a pipe"

# A key path a hundred thousand levels deep is refused, and nothing of it is left.
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Deep'
    printf '\\k%.0s' $(seq 100000)
    printf ']\r\n'
} > deep.reg
err=$("$reg" import deep.reg 2>&1) && fail "deep import"
case "$err" in *"line 3: cannot create [HKEY_CURRENT_USER\Deep\k\k"*"]: key path too deep: 100001 levels below the root, more than 512") ;;
*) fail "deep message: ${err: -200}" ;; esac
if "$reg" query 'HKCU\Deep' 2>/dev/null; then fail "part of a deep key was made"; fi

# Errors: one line naming the cause; status 1 for failures, 2 for bad arguments.
status() { set +e; "$@" >/dev/null 2>&1; echo $?; set -e; }
[ "$(status "$reg" add 'HKLM\X' /v V /t REG_DWORD /d -1)" = 1 ] || fail "negative dword"
err=$("$reg" add 'HKLM\X' /v V /t REG_DWORD /d -1 2>&1) || true
[ "$err" = "reg: -1: not a 32-bit unsigned number" ] || fail "message: $err"
err=$("$reg" query 'HKCU\Nowhere' 2>&1) || true
[ "$err" = 'reg: HKEY_CURRENT_USER\Nowhere: not found' ] || fail "message: $err"
err=$("$reg" query 'HKCU\Software' /v Nope 2>&1) || true
[ "$err" = 'reg: HKEY_CURRENT_USER\Software: value Nope: not found' ] || fail "message: $err"
[ "$(status "$reg" query 'HKNOWHERE\x')" = 2 ] || fail "bad root"
[ "$(status "$reg" add 'HKCU\x' /v a /ve)" = 2 ] || fail "/v with /ve"
[ "$(status "$reg" frobnicate)" = 2 ] || fail "unknown command"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\a]\r\n"v"="open\r\n' > bad.reg
err=$("$reg" import bad.reg 2>&1) && fail "bad import"
[ "$err" = "reg: bad.reg: line 4: bad text" ] || fail "message: $err"
"$reg" --help | grep -q '^usage: reg' || fail help
"$reg" --version | grep -q '^reg ' || fail version

# A damaged registry: export fails with the cause and writes no file; check says what is left.
for i in $(seq 300); do echo "[HKLM] \"Many\" \"key$i\""; echo "\"v\" = sz \"$(printf 'x%.0s' $(seq 100))\""; done > many.txt
"$reg" load many.txt
pages=$(($(stat -c %s "$PLATFORM_ROOT/registry.db") / 4096))
dd if=/dev/zero bs=4096 seek=$((pages / 2)) count=2 conv=notrunc of="$PLATFORM_ROOT/registry.db" \
    2>/dev/null
err=$("$reg" export 'HKLM\Many' damaged.reg 2>&1) && fail "export of a damaged registry"
case "$err" in "reg: HKEY_LOCAL_MACHINE\Many: registry damaged: "*"(reg check tells more)") ;;
*) fail "message: $err" ;; esac
[ ! -e damaged.reg ] || fail "a damaged export left a file"
[ "$(status "$reg" dump damaged.txt)" = 1 ] || fail "dump of a damaged registry"
out=$("$reg" check saved.txt) && fail "check of a damaged registry"
grep -q '^readable: ' <<<"$out" || fail "check output: $out"
grep -q '^\[HKEY_LOCAL_MACHINE\] "Many" "key' saved.txt || fail "nothing saved"
echo "reg: all checks passed"
