#!/usr/bin/env python3
"""Runs the example blocks of Markdown documents as a new user would, after an install.

A block runs when the line before it is an HTML comment (invisible in the rendered page):

    <!-- example -->             the indented block below is shell, run as written
    <!-- example file=NAME -->   the block is the content of the file NAME (in the working folder)
    <!-- example xfail -->       the block is known to fail; it runs in a subshell and must fail

Blocks not marked (interactive ones, ones that need a sound card or a display) are not run.
The blocks of one document run in order in one bash session (`set -e`, pipefail), so
variables and exports carry from block to block; each document starts in an empty working
folder. HOME is a fresh folder with the build installed into ~/.local and ~/.local/bin on
PATH, so `~` in the examples names that folder and no user file is touched. CC and CFLAGS,
when set, are the compiler and flags an example's `cc` runs with.

usage: readme_examples.py BUILD_DIR DOCUMENT...
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

MARK = re.compile(r"^<!--\s*example(?:\s+(xfail|file=(\S+)))?\s*-->\s*$")


def blocks(path):
    """(line number, kind, file name, text) of every marked block of a document."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found = []
    for i, line in enumerate(lines):
        m = MARK.match(line)
        if not m:
            continue
        start = i + 1
        if start >= len(lines) or not lines[start].startswith("    "):
            sys.exit(f"{path}:{i + 1}: example mark without an indented block below it")
        end = start
        body = []
        while end < len(lines) and (lines[end].startswith("    ") or not lines[end].strip()):
            body.append(lines[end][4:])
            end += 1
        while body and not body[-1].strip():
            body.pop()
        kind = "file" if m.group(2) else (m.group(1) or "run")
        found.append((start + 1, kind, m.group(2), "\n".join(body) + "\n"))
    return found


def session(path, found):
    """The bash script that runs a document's blocks."""
    name = os.path.basename(path)
    on_error = "trap 'echo \"FAILED at $at: $BASH_COMMAND\" >&2' ERR"
    out = ["set -eE -o pipefail", on_error]
    for line, kind, file_name, text in found:
        at = shlex.quote(f"{name}:{line}")
        out.append(f"at={at}; echo \"== {name}:{line}\"")
        if kind == "file":
            out.append(f"cat > {shlex.quote(file_name)} <<'EXAMPLE_BLOCK_END'\n{text}EXAMPLE_BLOCK_END")
        elif kind == "xfail":
            # Not as an if condition: there bash would ignore set -e inside the subshell.
            out.append("set +e; trap - ERR\n(set -e\n" + text + ") >/dev/null 2>&1\n"
                       f"xfail=$?; set -e; {on_error}\n"
                       f"if [ $xfail -eq 0 ]; then echo \"{name}:{line}: this block works now: "
                       "mark it <!-- example -->\" >&2; exit 1; fi\n"
                       "echo '   (fails, as expected)'")
        else:
            out.append(text)
    out.append("echo \"== all examples of " + name + " ran\"")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, documents = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("PLATFORM_") and not k.startswith("XDG_")}
        env["HOME"] = home
        env["PATH"] = os.path.join(home, ".local", "bin") + os.pathsep + env.get("PATH", "")
        # `cc` in an example is the build's C compiler with its flags, so that a program
        # links against a sanitizer build's library.
        if os.environ.get("CC"):
            tools = os.path.join(home, "compiler")
            os.mkdir(tools)
            with open(os.path.join(tools, "cc"), "w") as f:
                f.write(f'#!/bin/sh\nexec {shlex.quote(os.environ["CC"])} '
                        f'{os.environ.get("CFLAGS", "")} "$@"\n')
            os.chmod(os.path.join(tools, "cc"), 0o755)
            env["PATH"] = tools + os.pathsep + env["PATH"]
        subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(home, ".local")],
                       check=True, stdout=subprocess.DEVNULL, env=env)
        failed = False
        for n, path in enumerate(documents):
            found = blocks(path)
            if not found:
                sys.exit(f"{path}: no example blocks marked")
            work = os.path.join(home, f"work{n}")
            os.mkdir(work)
            r = subprocess.run(["bash", "-c", session(path, found)], cwd=work, env=env)
            if r.returncode != 0:
                print(f"FAIL: {path}: an example failed (see above)", file=sys.stderr)
                failed = True
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
