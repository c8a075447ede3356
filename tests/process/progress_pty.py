#!/usr/bin/env python3
"""The progress line, run under a pseudo-terminal.

Usage: progress_pty.py [LAUNCHER...] PROGRAM

Standard error is a pseudo-terminal and standard input a pipe written slowly
for about two seconds, so the run lasts long enough for the line to show.
Checks that the line shows the operand, the bytes read and the rate, that it
is erased before the result is written, that a Ctrl-C while the line is
shown has its report start on a clean line, that a bad piece's one line of
error does too, and that with standard error a pipe nothing at all is
written there.
"""
import os
import re
import select
import signal
import subprocess
import sys
import threading
import time

LINES_PER_WRITE = 2000
WRITES = 40
PAUSE = 0.05  # seconds between writes: about two seconds in all


def feed(process):
    for _ in range(WRITES):
        process.stdin.write(b"1\n" * LINES_PER_WRITE)
        process.stdin.flush()
        time.sleep(PAUSE)
    process.stdin.close()


def feed_lines_until(process, stop):
    """Writes lines of 1 until `stop` is set; returns how many it wrote."""
    lines = 0
    while not stop.is_set():
        process.stdin.write(b"1\n" * LINES_PER_WRITE)
        process.stdin.flush()
        lines += LINES_PER_WRITE
        time.sleep(PAUSE)
    return lines


def read_terminal(master, process):
    """Everything written to the terminal until the program has ended."""
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the other side is closed
                break
            if not chunk:
                break
            seen += chunk
        elif process.poll() is not None:
            break
    return seen


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def main():
    command = sys.argv[1:] + ["-"]
    expected = b"%d\n" % (LINES_PER_WRITE * WRITES)

    master, slave = os.openpty()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=slave)
    os.close(slave)
    feed(process)
    out = process.stdout.read()
    status = process.wait()
    seen = read_terminal(master, process)
    os.close(master)
    if status != 0 or out != expected:
        fail("status %d, output %r" % (status, out))
    drawn = re.findall(rb"\rstrcalc: \(standard input\): [0-9.]+ [kMG]?B read, [0-9.]+ [kMG]?B/s *",
                       seen)
    if not drawn:
        fail("no progress line on the terminal: %r" % seen)
    # The last thing on the terminal is the erasing: a carriage return, blanks
    # as wide as the widest line drawn, and a carriage return.
    erase = re.search(rb"\r( +)\r$", seen)
    if erase is None:
        fail("the line is not erased at the end: %r" % seen[-200:])
    if len(erase.group(1)) < max(len(line.rstrip(b" ")) - 1 for line in drawn):
        fail("the erasing is narrower than the line: %r" % seen[-200:])

    # Ctrl-C while the line is shown: the report erases the line first, so
    # nothing of it stands before the report's first line.
    master, slave = os.openpty()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=slave)
    os.close(slave)
    stop_feeding = threading.Event()

    def feed_until_stopped():
        try:
            while not stop_feeding.is_set():
                process.stdin.write(b"1\n" * LINES_PER_WRITE)
                process.stdin.flush()
                time.sleep(PAUSE)
        except OSError:  # the program has ended
            pass

    feeder = threading.Thread(target=feed_until_stopped)
    feeder.start()
    seen = b""
    deadline = time.monotonic() + 10
    while b"\rstrcalc: " not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            seen += os.read(master, 65536)
    process.send_signal(signal.SIGINT)
    seen += read_terminal(master, process)
    status = process.wait()
    stop_feeding.set()
    feeder.join()
    os.close(master)
    if b"\rstrcalc: " not in seen:
        fail("no progress line before the Ctrl-C: %r" % seen)
    erased = re.search(rb"\r +\r([^\r]|\r\n)*SIGINT: Interrupted by Ctrl-C\.\r\n$", seen)
    if status != 1 or erased is None or b"strcalc: " in seen[erased.start() + 1:]:
        fail("Ctrl-C over the line: status %d, terminal %r" % (status, seen[-300:]))

    # A bad piece once the line is shown: the line is erased before the one
    # line of the error, which stands alone at the end, with nothing of the
    # progress line before it or after it.
    master, slave = os.openpty()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=slave)
    os.close(slave)
    stop_feeding = threading.Event()
    fed = []
    feeder = threading.Thread(target=lambda: fed.append(feed_lines_until(process, stop_feeding)))
    feeder.start()
    seen = b""
    deadline = time.monotonic() + 10
    while b"\rstrcalc: " not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            seen += os.read(master, 65536)
    stop_feeding.set()
    feeder.join()
    try:
        process.stdin.write(b"x\n")
        process.stdin.close()
    except OSError:
        pass
    out = process.stdout.read()
    status = process.wait()
    seen += read_terminal(master, process)
    os.close(master)
    if b"\rstrcalc: " not in seen:
        fail("no progress line before the bad piece: %r" % seen)
    message = b"strcalc: (standard input):%d:1: invalid integer: x\r\n" % (fed[0] + 1)
    if status != 1 or out != b"" or not re.search(rb"\r +\r" + re.escape(message) + b"$", seen):
        fail("a bad piece over the line: status %d, output %r, terminal %r"
             % (status, out, seen[-300:]))

    # The same run with standard error a pipe: nothing on it.
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    feed(process)
    out = process.stdout.read()
    err = process.stderr.read()
    status = process.wait()
    if status != 0 or out != expected or err != b"":
        fail("without a terminal: status %d, output %r, standard error %r" % (status, out, err))
    print("progress line shown %d times and erased, also by a Ctrl-C's report and an error's"
          " line; none without a terminal" % len(drawn))


if __name__ == "__main__":
    main()
