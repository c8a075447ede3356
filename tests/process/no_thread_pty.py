#!/usr/bin/env python3
"""A run where no thread can be started, with standard error a terminal.

Usage: no_thread_pty.py PROGRAM

The address space is limited to less than a thread's stack, so neither the
progress line's thread nor standard input's read-ahead can start: the run
goes on without them and gives its results, with nothing on the terminal.
"""
import os
import resource
import subprocess
import sys

LIMIT = 7 << 20  # bytes: enough for the program, too little for a thread's stack


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def run(args, text):
    master, slave = os.openpty()
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=slave, preexec_fn=limit)
    os.close(slave)
    out, _ = process.communicate(text)
    os.set_blocking(master, False)
    try:
        seen = os.read(master, 65536)
    except OSError:  # nothing written, and the other side is closed
        seen = b""
    os.close(master)
    return process.returncode, out, seen


def main():
    program = sys.argv[1]
    cases = [([program, "-e", "1,2"], b"", b"3\n"),
             ([program, "-", "-e", "4"], b"1\n2,3", b"6\n4\n")]
    for args, text, expected in cases:
        status, out, seen = run(args, text)
        if status != 0 or out != expected or seen != b"":
            print("FAILED: %r: status %d, output %r, terminal %r" % (args[1:], status, out, seen))
            sys.exit(1)
    print("no thread, a terminal: every run gave its results")


if __name__ == "__main__":
    main()
