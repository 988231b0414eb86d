#!/usr/bin/env python3
"""Checks of the real process that the case folders cannot express: the
banner when standard error is a terminal (a pseudo-terminal here), -q under a
terminal, and a standard output that cannot be written (/dev/full)."""
import os
import pty
import subprocess
import sys
import tty
import unittest

PROGRAM = None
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
                              env=env, timeout=60)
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


class Terminal(unittest.TestCase):
    def test_banner_is_the_first_line_on_a_terminal(self):
        code, out, err = run_with_terminal_stderr(["validate"], environment(NO_COLOR="1"))
        self.assertEqual(len(BANNER), 51)
        self.assertEqual(err, BANNER + b"ERROR validate is not available yet\n")
        self.assertEqual((code, out), (2, b""))

    def test_banner_keeps_its_escapes_and_logs_are_coloured_without_no_color(self):
        code, _, err = run_with_terminal_stderr(["validate"], environment())
        self.assertEqual(err, BANNER + b"\x1b[31mERROR\x1b[0m validate is not available yet\n")
        self.assertEqual(code, 2)

    def test_quiet_writes_nothing_on_a_terminal(self):
        code, out, err = run_with_terminal_stderr(["-q", "validate"], environment())
        self.assertEqual((code, out, err), (2, b"", b""))

    def test_redirected_standard_error_has_no_banner(self):
        proc = subprocess.run([PROGRAM, "validate"], stdin=subprocess.DEVNULL, capture_output=True,
                              env=environment(NO_COLOR="1"), timeout=60)
        self.assertEqual((proc.returncode, proc.stderr), (2, b"ERROR validate is not available yet\n"))


class FullDisk(unittest.TestCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_unwritable_standard_output_fails_with_2(self):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([PROGRAM, "--help"], stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.PIPE, env=environment(NO_COLOR="1"), timeout=60)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(proc.stderr, b"ERROR Failed to write to standard output: No space left on device\n")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
