"""Ctrl-C during a sum: KeyboardInterrupt in a real process sent SIGINT, and
the process goes on working. Nothing here depends on how fast the sums run:
where the interrupt must come inside a call, the call reads a pipe that this
process keeps open and stops feeding, so that the call cannot end on its own;
elsewhere the interrupt may land anywhere, inside a sum or between two."""

import fcntl
import os
import signal
import struct
import subprocess
import sys
import termios
import textwrap
import time

import pytest

# The child says when each call starts; once interrupted it says so, and
# shows that a sum after the interrupt still works.
CHILD = textwrap.dedent("""
    import sys
    import strcalc
    kind, target = sys.argv[1], sys.argv[2]
    if kind == "add":
        text = b"1," * (8 << 20)
        work = lambda: strcalc.add(text)
    else:
        work = lambda: strcalc.sum_file(target, threads=int(kind))
    try:
        for call in range(100000):
            print("call", flush=True)
            work()
        print("not interrupted", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    print("after", strcalc.add("1,2"), flush=True)
""")

# Long enough for a hang to fail the test rather than stall the suite; never
# reached by a child that works.
LIMIT = 120


def start(kind, target):
    return subprocess.Popen([sys.executable, "-c", CHILD, kind, target],
                            stdout=subprocess.PIPE, text=True)


def interrupt_and_check(child):
    """Sends SIGINT, then checks that the child took it and went on."""
    try:
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=LIMIT)
    finally:
        child.kill()
    lines = out.splitlines()
    assert lines[-2:] == ["interrupted", "after 3"], out
    assert child.returncode == 0


def bytes_waiting(fd):
    """The bytes written to a pipe that its reader has not taken yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def wait_until_drained(fd, child):
    deadline = time.monotonic() + LIMIT
    while bytes_waiting(fd) > 0:
        assert child.poll() is None, "the child ended"
        assert time.monotonic() < deadline, "the child never read the pipe"
        time.sleep(0.005)


@pytest.mark.parametrize("threads", ["1", "4"])
def test_interrupt_arrives_within_a_call_that_cannot_end(threads, tmp_path):
    # The child sums a pipe: once it has read what was written, its call
    # waits for more, and it gets no more and no end until it is interrupted.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    writer = os.open(fifo, os.O_RDWR)
    try:
        child = start(threads, str(fifo))
        assert child.stdout.readline() == "call\n"
        os.write(writer, b"1\n" * 30000)
        wait_until_drained(writer, child)
        interrupt_and_check(child)
    finally:
        os.close(writer)


@pytest.fixture(scope="module")
def big_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("interrupt") / "numbers.txt"
    with open(path, "wb") as file:
        block = b"1\n" * (4 << 20)
        for _ in range(8):
            file.write(block)
    return str(path)


@pytest.mark.parametrize("kind", ["add", "1", "4"])
def test_interrupt_wherever_it_lands(kind, big_file):
    # Sums that end on their own, called again and again: the interrupt
    # lands inside one of them (the parallel sum of a file on threads, the
    # sum of a text in memory) or between two, and is taken either way.
    child = start(kind, big_file)
    assert child.stdout.readline() == "call\n"
    assert child.stdout.readline() == "call\n"
    interrupt_and_check(child)


def test_interrupt_a_pipe_that_waits(tmp_path):
    # Nobody writes to the pipe: the sum waits in open, then in read; the
    # call never ends on its own. The short wait only makes it likely that
    # the child is inside the call when the signal comes.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    child = start("1", str(fifo))
    assert child.stdout.readline() == "call\n"
    time.sleep(0.05)
    interrupt_and_check(child)
    # The same once a writer holds it open without writing: the child is in
    # its read once the one byte written is taken.
    writer = os.open(fifo, os.O_RDWR)
    try:
        child = start("1", str(fifo))
        assert child.stdout.readline() == "call\n"
        os.write(writer, b"7")
        wait_until_drained(writer, child)
        interrupt_and_check(child)
    finally:
        os.close(writer)
