#!/usr/bin/env python3
"""Runs one end-to-end case folder against the built program.

A case folder holds:
  cmd        the arguments, one per line (an empty line is an empty argument)
  env        optional: NAME=value lines set a variable, a bare NAME unsets it
  workspace/ optional: files copied to a fresh temporary directory, which
             becomes the working directory of the run
  stdout, stderr, exit
             the expected standard output, standard error and exit code
             (a missing stream file means empty, a missing exit file 0)

The run gets NO_COLOR=1 and neither CLICOLOR, CLICOLOR_FORCE nor
QUILLBARROW_API_TOKEN unless its env file says otherwise. In the expected
texts, {TMP} stands for the temporary workspace directory, {DURATION} for
a timing such as 1.23ms, and {PADDED_DURATION} for a timing right-aligned
after any number of spaces (a table cell whose padding follows the timing's
width). With QB_E2E_UPDATE=1 the expected files are rewritten from the
actual run instead: an expected line that matches its line of the run is
kept as written, placeholders and all; any other line is written as the run
gave it, with {TMP} for the temporary directory and {DURATION} for each
timing. A file whose text would not change is left alone.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

DURATION = rb"\d+\.\d{2}(?:s|ms|\xc2\xb5s|ns)"


def read(path, default=b""):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default


def arguments(case_dir):
    text = read(os.path.join(case_dir, "cmd"), None)
    if text is None:
        sys.exit(f"{case_dir}: no cmd file")
    if text.endswith(b"\n"):
        text = text[:-1]
    return [os.fsdecode(line) for line in text.split(b"\n")] if text else []


def environment(case_dir):
    env = dict(os.environ)
    for name in ("CLICOLOR", "CLICOLOR_FORCE", "QUILLBARROW_API_TOKEN"):
        env.pop(name, None)
    env["NO_COLOR"] = "1"
    for line in read(os.path.join(case_dir, "env")).decode("utf-8").splitlines():
        if not line.strip():
            continue
        name, sep, value = line.partition("=")
        if sep:
            env[name] = value
        else:
            env.pop(name, None)
    return env


def pattern(expected, tmp_paths):
    parts = re.split(rb"(\{TMP\}|\{DURATION\}|\{PADDED_DURATION\})", expected)
    out = []
    for part in parts:
        if part == b"{TMP}":
            out.append(b"(?:" + b"|".join(re.escape(p) for p in tmp_paths) + b")")
        elif part == b"{DURATION}":
            out.append(DURATION)
        elif part == b"{PADDED_DURATION}":
            out.append(b" *" + DURATION)
        else:
            out.append(re.escape(part))
    return re.compile(b"".join(out), re.DOTALL)


def with_placeholder(actual, tmp_paths):
    for p in tmp_paths:
        actual = actual.replace(p, b"{TMP}")
    return actual


def updated(expected, actual, tmp_paths):
    """The text an update writes: `actual`, with every line that an expected
    line matches (as a pattern, in the order of the two texts) written as
    that expected line, so the placeholders it matched stay; the other lines
    with their timings made placeholders."""
    if pattern(expected, tmp_paths).fullmatch(actual):
        return expected
    old = expected.splitlines(keepends=True)
    new = actual.splitlines(keepends=True)
    patterns = [pattern(line, tmp_paths) for line in old]
    # Each run line is keyed by the first expected line that matches it, so
    # the alignment below sees the two as equal.
    keys = []
    for line in new:
        match = next((old[i] for i, p in enumerate(patterns) if p.fullmatch(line)), None)
        keys.append((True, match) if match is not None else (False, line))
    matcher = difflib.SequenceMatcher(None, [(True, line) for line in old], keys, autojunk=False)
    out = []
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == "equal":
            out.extend(old[i1:i2])
        else:
            out.extend(re.sub(DURATION, b"{DURATION}", with_placeholder(line, tmp_paths)) for line in new[j1:j2])
    return b"".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_case.py PROGRAM CASE_DIR")
    program, case_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    update = os.environ.get("QB_E2E_UPDATE") == "1"

    with tempfile.TemporaryDirectory(prefix="qb-e2e-") as tmp:
        workspace = os.path.join(tmp, "workspace")
        source = os.path.join(case_dir, "workspace")
        if os.path.isdir(source):
            shutil.copytree(source, workspace, symlinks=True)
        else:
            os.mkdir(workspace)
        tmp_paths = sorted({os.fsencode(workspace), os.fsencode(os.path.realpath(workspace))}, key=len, reverse=True)

        # Below CTest's limit for the test, so a run that hangs is ended here
        # and reported rather than left running.
        proc = subprocess.run([program] + arguments(case_dir), cwd=workspace, env=environment(case_dir),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=90)
        actual = {"stdout": proc.stdout, "stderr": proc.stderr, "exit": f"{proc.returncode}\n".encode()}

        if update:
            for name, data in actual.items():
                path = os.path.join(case_dir, name)
                if name == "exit" and data == b"0\n" or name != "exit" and not data:
                    if os.path.exists(path):
                        os.remove(path)
                    continue
                expected = read(path, None)
                if name == "exit":
                    text = expected if expected is not None and expected.strip() == data.strip() else data
                else:
                    text = updated(expected or b"", data, tmp_paths)
                if text != expected:
                    with open(path, "wb") as f:
                        f.write(text)
            print(f"updated {case_dir}")
            return 0

        failed = False
        for name, default in (("stdout", b""), ("stderr", b""), ("exit", b"0\n")):
            expected = read(os.path.join(case_dir, name), default)
            if name == "exit":
                expected = expected.strip() + b"\n"
            if pattern(expected, tmp_paths).fullmatch(actual[name]):
                continue
            failed = True
            shown = with_placeholder(actual[name], tmp_paths)
            diff = difflib.unified_diff(expected.decode("utf-8", "replace").splitlines(keepends=True),
                                        shown.decode("utf-8", "replace").splitlines(keepends=True),
                                        f"expected {name}", f"actual {name}")
            sys.stdout.write(f"--- {name} differs:\n" + "".join(diff) + "\n")
            sys.stdout.write(f"actual {name} (repr): {shown!r}\n")
        print(("FAILED " if failed else "passed ") + os.path.basename(case_dir))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
