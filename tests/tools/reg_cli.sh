#!/usr/bin/env bash
# The reg tool end to end: add, query, export, delete, import, and its errors.
set -euo pipefail
reg=$1
export PLATFORM_ROOT=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$reg" add 'HKLM\Software\Maker\Product\HomeDir' /t REG_SZ /d 'C:\Films "new" = 1'
"$reg" add 'HKLM\Software\Maker\Product\Count' /t REG_DWORD /d 0x2a
"$reg" add 'HKLM\Software\Maker\Product\Blob' /t REG_BINARY /d 00ff10
"$reg" add 'HKCU\Software\A\' /t REG_EXPAND_SZ /d '%TEMP%'

[ "$("$reg" query 'HKLM\Software\Maker\Product\Count')" = '"Count" = dword 42' ] || fail query value
"$reg" query 'HKLM\Software\Maker' /s | grep -qx '"HomeDir" = sz "C:\\\\Films \\"new\\" = 1"' \
    || fail query tree
"$reg" query 'HKCU\Software\A' | grep -qx '"" = expand_sz "%TEMP%"' || fail default value

"$reg" export "$PLATFORM_ROOT/all.txt"
"$reg" delete 'HKLM\Software\Maker'
if "$reg" query 'HKLM\Software\Maker\Product\Count' 2>/dev/null; then fail delete; fi
"$reg" import "$PLATFORM_ROOT/all.txt"
"$reg" export - | diff - "$PLATFORM_ROOT/all.txt" || fail round trip

# Errors: one line naming the cause, non-zero status.
err=$("$reg" add 'HKLM\Software\X\V' /t REG_DWORD /d -1 2>&1) && fail negative dword
[ "$err" = "reg: -1: not a 32-bit unsigned number" ] || fail "message: $err"
err=$("$reg" query 'hklm_bad\x' 2>&1) && fail bad root
printf '[HKCU] "a"\n"v" = sz "open\n' > "$PLATFORM_ROOT/bad.txt"
err=$("$reg" import "$PLATFORM_ROOT/bad.txt" 2>&1) && fail bad import
[ "$err" = "reg: $PLATFORM_ROOT/bad.txt: line 2: bad text" ] || fail "message: $err"
"$reg" --help | grep -q '^usage: reg' || fail help
echo "reg: all checks passed"
