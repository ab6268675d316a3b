#!/usr/bin/env bash
# regsvr32 end to end: the filter copied into the system directory registers, a player graph
# picks it, and it unregisters again; failures name the module and the cause.
set -euo pipefail
regsvr32=$1 reg=$2 filter=$3 play=$4 other_library=$5 component=$6
export PLATFORM_ROOT=$(mktemp -d)
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Usage errors: status 2 and one line naming the tool and what is wrong.
while IFS='|' read -r args want; do
    status=0
    eval "\"\$regsvr32\" $args" >"$PLATFORM_ROOT/out" 2>"$PLATFORM_ROOT/err" || status=$?
    [ $status = 2 ] && [ ! -s "$PLATFORM_ROOT/out" ] && [ "$(wc -l <"$PLATFORM_ROOT/err")" = 1 ] &&
        grep -q "^regsvr32: .*$want" "$PLATFORM_ROOT/err" ||
        fail "regsvr32 $args: status $status, $(cat "$PLATFORM_ROOT/err")"
done <<'CASES'
/u|no MODULE given
/x a.ax|/x: unknown switch
-frobnicate a.ax|-frobnicate: unknown switch
a.ax b.ax|b.ax: one MODULE only
/n a.ax|/n needs /i
CASES
"$regsvr32" "$PLATFORM_ROOT/none.ax" >/dev/null 2>&1 && fail "missing module"
mkdir -p "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32"
cp "$filter" "$PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32/Lumetrix.ax"

"$regsvr32" 'C:\WINDOWS\SYSTEM32\Lumetrix.ax' | grep -q '^DllRegisterServer in C:' || fail register
"$reg" query 'HKCR\CLSID' /s | grep -qxF '    (Default)    REG_SZ    C:\WINDOWS\SYSTEM32\Lumetrix.ax' \
    || fail "no InprocServer32 path"

# A small clip: the graph builder puts the registered filter between source and writer.
{
    printf 'YUV4MPEG2 W64 H48 F25:1 C420jpeg\n'
    for i in 1 2 3; do printf 'FRAME\n'; head -c 4608 /dev/zero | tr '\0' '\200'; done
} > "$PLATFORM_ROOT/clip.y4m"
"$play" "$PLATFORM_ROOT/clip.y4m" --null | grep -q '^filters: .*Lumetrix' || fail "filter not used"

[ -z "$("$regsvr32" /s /u 'C:\WINDOWS\SYSTEM32\Lumetrix.ax')" ] || fail "silent unregister"
if "$reg" dump - | grep -qi lumetrix; then fail "registration left behind"; fi

# Arguments are UTF-8 and the registry keeps the code page: a Windows path with an accented
# letter loads, is recorded and is printed as given; one the code page cannot spell is refused.
mkdir -p "$PLATFORM_ROOT/drive_c/Programme/Vidéo"
cp "$filter" "$PLATFORM_ROOT/drive_c/Programme/Vidéo/Lumetrix.ax"
"$regsvr32" 'C:\Programme\Vidéo\Lumetrix.ax' |
    grep -qxF 'DllRegisterServer in C:\Programme\Vidéo\Lumetrix.ax succeeded.' ||
    fail "register by an accented Windows path"
"$reg" query 'HKCR\CLSID' /s |
    grep -qxF '    (Default)    REG_SZ    C:\Programme\Vidéo\Lumetrix.ax' || fail "accented path"
"$regsvr32" /s /u 'C:\Programme\Vidéo\Lumetrix.ax' || fail "unregister by an accented path"
err=$("$regsvr32" 'C:\Programme\日本\Lumetrix.ax' 2>&1) && fail "a path outside the code page"
case "$err" in *"no Windows name for this file") ;; *) fail "message: $err" ;; esac

err=$("$regsvr32" "$other_library" 2>&1) && fail "a library without the entry point"
case "$err" in *"no entry point DllRegisterServer") ;; *) fail "message: $err" ;; esac
# /s, /i[:cmdline] and /n, in the order the entry points are called.
calls() { "$reg" query 'HKCU\Software\InstallTest' /v Calls | sed -n 's/^    Calls    REG_SZ    //p'; }
[ -z "$("$regsvr32" /s "$component")" ] || fail "/s printed something"
"$regsvr32" /i:'first run' "$component" | grep -qx "DllInstall in Z:.* succeeded." || fail "/i"
"$regsvr32" /u /i "$component" >/dev/null
"$regsvr32" /n /i:only "$component" >/dev/null
[ "$(calls)" = 'register;register;install(first run);uninstall();unregister;install(only);' ] \
    || fail "calls: $(calls)"
"$regsvr32" /n "$component" >/dev/null 2>&1 && fail "/n without /i"
[ $? = 2 ] || fail "/n without /i is a usage error"
err=$("$regsvr32" /s /i:fail "$component" 2>&1) && fail "a failing DllInstall"
case "$err" in *": DllInstall failed with 0x80070057") ;; *) fail "message: $err" ;; esac
err=$("$regsvr32" /i "$other_library" 2>&1) && fail "DllInstall of a library without it"
case "$err" in *"no entry point DllRegisterServer") ;; *) fail "message: $err" ;; esac
"$regsvr32" --version | grep -q '^regsvr32 ' || fail version
echo "regsvr32: all checks passed"
