#!/usr/bin/env bash
# The conventions every installed tool keeps, checked on a fresh install:
#   --help                 exit 0, the usage on stdout, nothing on stderr
#   --help, output lost    exit 1, one line on stderr naming the tool (stdout a full disk
#                          or closed)
#   --version              exit 0, a line on stdout                    (GNU-style tools)
#   an unknown option      exit 2, nothing on stdout, one line on stderr naming the tool
# usage: conventions.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PLATFORM_ROOT=$work/machine PLATFORM_MIXERS=simulated
cmake --install "$build" --prefix "$work/prefix" >/dev/null || { echo "FAIL: install" >&2; exit 1; }

# Tools with Windows-style switches (/u, /s): --version is not theirs.
windows_style=" reg regsvr32 rundll32 "

# The installer's output is a report beside its work: losing it does not fail the run.
report_only=" setvane "

# Checks a tool does not pass yet, as "tool:check". A check listed here must fail; when the
# tool is fixed, the test says so, and the entry is removed.
expected_failures=()

check_help() {
    "$1" --help >"$work/out" 2>"$work/err" && grep -qi '^usage:' "$work/out" && [ ! -s "$work/err" ]
}
check_lost() {
    local name status
    name=$(basename "$1")
    for redirect in full closed; do
        if [ $redirect = full ]; then
            "$1" --help >/dev/full 2>"$work/err"
        else
            "$1" --help >&- 2>"$work/err"
        fi
        status=$?
        [ $status -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
            grep -q "^$name: standard output: " "$work/err" || return 1
    done
}
check_version() {
    "$1" --version >"$work/out" 2>"$work/err" && [ -s "$work/out" ]
}
check_unknown() {
    local name status
    name=$(basename "$1")
    "$1" --no-such-option >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 2 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
        grep -q "^$name: " "$work/err"
}

failed=0 tools=0
for tool in "$work"/prefix/bin/*; do
    name=$(basename "$tool")
    tools=$((tools + 1))
    checks=(help)
    [[ $report_only == *" $name "* ]] || checks+=(lost)
    [[ $windows_style == *" $name "* ]] || checks+=(version)
    checks+=(unknown)
    for check in "${checks[@]}"; do
        expected=pass
        [[ " ${expected_failures[*]} " == *" $name:$check "* ]] && expected=fail
        if "check_$check" "$tool"; then result=pass; else result=fail; fi
        if [ $result != $expected ]; then
            failed=1
            if [ $expected = fail ]; then
                echo "FAIL: $name passes '$check' now: remove $name:$check from expected_failures" >&2
            else
                echo "FAIL: $name: '$check' (stdout: $(head -c 200 "$work/out"); stderr: $(head -c 200 "$work/err"))" >&2
            fi
        fi
    done
done
[ $tools -gt 0 ] || { echo "FAIL: no tools installed" >&2; exit 1; }
exit $failed
