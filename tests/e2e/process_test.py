#!/usr/bin/env python3
"""Checks of the real process that the case folders cannot express: the
banner when standard error is a terminal (a pseudo-terminal here), -q under a
terminal, and a standard output that cannot be written (/dev/full). Commands
run in an empty temporary directory; the checks hold whatever the command
itself logs."""
import os
import pty
import subprocess
import sys
import tempfile
import tty
import unittest

PROGRAM = None
WORKDIR = None
BANNER = b"\x1b[1;35m\xe2\x97\x86\x1b[0m \x1b[1mQuillBarrow\x1b[0m \x1b[2mv0.15.0\x1b[0m\n"


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("CLICOLOR", "CLICOLOR_FORCE", "NO_COLOR")}
    env.update(extra)
    return env


def run_with_terminal_stderr(args, env):
    master, slave = pty.openpty()
    tty.setraw(slave)  # keep "\n" as it is
    try:
        proc = subprocess.run([PROGRAM] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                              env=env, cwd=WORKDIR, timeout=60)
    finally:
        os.close(slave)
    err = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: nothing left and no writer
            break
        if not chunk:
            break
        err += chunk
    os.close(master)
    return proc.returncode, proc.stdout, err


def run_redirected(args, env):
    proc = subprocess.run([PROGRAM] + args, stdin=subprocess.DEVNULL, capture_output=True, env=env, cwd=WORKDIR,
                          timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


class Terminal(unittest.TestCase):
    def test_banner_is_the_first_line_on_a_terminal_only(self):
        env = environment(NO_COLOR="1")
        code, out, err = run_with_terminal_stderr(["validate"], env)
        redirected = run_redirected(["validate"], env)
        self.assertEqual(len(BANNER), 51)
        self.assertTrue(err.startswith(BANNER), err)
        self.assertNotIn(b"QuillBarrow", redirected[2])
        self.assertEqual((code, out, err[len(BANNER):]), redirected)

    def test_banner_keeps_its_escapes_and_log_lines_are_coloured_without_no_color(self):
        _, _, err = run_with_terminal_stderr(["validate"], environment())
        self.assertTrue(err.startswith(BANNER), err)
        self.assertRegex(err[len(BANNER):], rb"^\x1b\[3\dm(ERROR| WARN| INFO)\x1b\[0m ")

    def test_quiet_writes_no_banner_on_a_terminal_only_the_error(self):
        code, _, err = run_with_terminal_stderr(["-q", "validate"], environment(NO_COLOR="1"))
        redirected = run_redirected(["validate"], environment(NO_COLOR="1"))
        self.assertNotIn(b"QuillBarrow", err)
        self.assertTrue(err.startswith(b"ERROR "), err)
        self.assertEqual((code, err), (redirected[0], redirected[2]))


class FullDisk(unittest.TestCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_unwritable_standard_output_fails_with_2(self):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([PROGRAM, "--help"], stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.PIPE, env=environment(NO_COLOR="1"), cwd=WORKDIR, timeout=60)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(proc.stderr, b"ERROR Failed to write to standard output: No space left on device\n")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    with tempfile.TemporaryDirectory(prefix="qb-process-") as WORKDIR:
        unittest.main()
