#!/usr/bin/env bash
# cmake --install into a fresh prefix: the layout, the library's SONAME and links, the
# pkg-config file, a C program built against the installed header and library, every tool
# answering from bin/, and the whole prefix still working after it was moved.
# usage: install_test.sh BUILD_DIR LIBDIR TOOL...  (CC and CFLAGS: the build's C compiler and
# flags, so that a sanitizer build's library links)
set -euo pipefail
build=$1 libdir=$2
shift 2
tools=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export PLATFORM_ROOT=$work/machine PLATFORM_MIXERS=simulated
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in include/fenwave.h "$libdir/libfenwave.so.1.0.0" "$libdir/pkgconfig/fenwave.pc" \
    "$libdir/lumetrix/Lumetrix.ax" share/lumetrix/LumetrixSetup.exe \
    share/doc/toolkit/readme.htm share/doc/toolkit/README.md \
    share/doc/toolkit/docs/setup-script.md share/doc/toolkit/docs/filter-settings.md \
    share/fenwave/cards/analog_mux.txt; do
    [ -f "$prefix/$f" ] || fail "missing $f"
done
for t in "${tools[@]}"; do
    [ -x "$prefix/bin/$t" ] || fail "missing bin/$t"
    # A tool that links a library of the prefix finds it wherever the prefix is.
    readelf -d "$prefix/bin/$t" | grep -q 'RUNPATH.*\[\$ORIGIN/[./]*'"$libdir"'\]' ||
        fail "bin/$t has no RUNPATH \$ORIGIN/../$libdir"
done
[ "$(readlink "$prefix/$libdir/libfenwave.so.1")" = libfenwave.so.1.0.0 ] || fail "libfenwave.so.1 link"
[ "$(readlink "$prefix/$libdir/libfenwave.so")" = libfenwave.so.1 ] || fail "libfenwave.so link"
readelf -d "$prefix/$libdir/libfenwave.so.1.0.0" | grep -q 'SONAME.*\[libfenwave\.so\.1\]' ||
    fail "SONAME is not libfenwave.so.1"

# The shipped installer carries the script, the filter and its help page.
members=$("$prefix/bin/setvane-pack" list "$prefix/share/lumetrix/LumetrixSetup.exe")
for m in setup.nfo Lumetrix.ax readme.htm; do
    grep -qw "$m" <<<"$members" || fail "installer lacks $m"
done

for t in "${tools[@]}"; do
    "$prefix/bin/$t" --help >/dev/null || fail "bin/$t --help"
done

# Without card files fenwave names the folder of the installed examples.
"$prefix/bin/fenwave" cards | grep -qF "examples in $prefix/share/fenwave/cards)" ||
    fail "fenwave cards without mixers: $("$prefix/bin/fenwave" cards)"
mkdir -p "$PLATFORM_ROOT/mixers"
cp "$prefix"/share/fenwave/cards/*.txt "$PLATFORM_ROOT/mixers/"
cat >"$work/host.c" <<'C'
#include <fenwave.h>
#include <stdio.h>

int main(void) {
    uint32_t line = 0, volume = 0, mute = 0;
    if (fenSetRadioCard(FENWAVE_CARD_VK12_BQD6) != 0 || fenSetMixer(fenGetMixer(241, 17)) != 0 ||
        fenMixerOpen(0) != 0 || fenMixerGetMasterVolInfo(&line, &volume, &mute) != 0)
        return 1;
    printf("master line 0x%08x\n", (unsigned)line);
    return fenMixerClose() == 0 ? 0 : 1;
}
C

# The pkg-config file, the C program and the tools, in the prefix where it was installed and
# after the prefix was moved.
check_prefix() {
    local p=$1 flags
    flags=$(PKG_CONFIG_PATH=$p/$libdir/pkgconfig pkg-config --cflags --libs fenwave) ||
        fail "pkg-config fenwave in $p"
    # shellcheck disable=SC2086
    ${CC:-cc} ${CFLAGS:-} -std=c99 -Wall -Wextra -Werror "$work/host.c" $flags -Wl,-rpath,"$p/$libdir" -o "$work/host" ||
        fail "compiling against $p"
    readelf -d "$work/host" | grep -q 'NEEDED.*\[libfenwave\.so\.1\]' || fail "host does not need libfenwave.so.1"
    [ "$("$work/host")" = "master line 0xffff0000" ] || fail "host program in $p"
    "$p/bin/fenwave" --card 11 --device 0 set master 8 >/dev/null || fail "bin/fenwave from $p"
    "$p/bin/reg" query 'HKLM\System' >/dev/null || fail "bin/reg from $p"
}
check_prefix "$prefix"
mv "$prefix" "$work/moved"
check_prefix "$work/moved"
echo "install layout ok"
