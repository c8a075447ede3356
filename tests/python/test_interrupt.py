"""Ctrl-C during a long sum: KeyboardInterrupt within a fraction of a
second, in a real process sent SIGINT, and the process goes on working."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# The child reports that it has started the sum, then sums until it is
# interrupted; it prints how long the interrupt took to arrive, and that a
# sum after it still works.
CHILD = textwrap.dedent("""
    import sys, time
    import strcalc
    kind, target = sys.argv[1], sys.argv[2]
    if kind == "add":
        text = b"1," * (150 << 20)
        work = lambda: [strcalc.add(text) for _ in range(1000)]
    else:
        work = lambda: [strcalc.sum_file(target, threads=int(kind)) for _ in range(100000)]
    print("started", flush=True)
    try:
        work()
        print("not interrupted", flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    print("after", strcalc.add("1,2"), flush=True)
""")


def run_and_interrupt(kind, target, wait=1.0):
    child = subprocess.Popen([sys.executable, "-c", CHILD, kind, target],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(wait)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        child.kill()
    lines = out.splitlines()
    assert lines[0].startswith("interrupted "), out
    assert lines[1] == "after 3"
    assert child.returncode == 0
    return float(lines[0].split()[1]) - sent


@pytest.fixture(scope="module")
def big_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("interrupt") / "numbers.txt"
    with open(path, "wb") as file:
        block = b"123456789\n" * (1 << 20)
        for _ in range(40):
            file.write(block)
    return str(path)


@pytest.mark.parametrize("kind", ["add", "1", "4"])
def test_interrupt_arrives_soon(kind, big_file):
    assert run_and_interrupt(kind, big_file) < 0.5


def test_interrupt_a_pipe_that_waits(tmp_path):
    # Nobody writes to the pipe: the sum waits in open, then in read.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    assert run_and_interrupt("1", str(fifo), wait=0.3) < 0.5
    # The same once a writer holds it open without writing.
    writer = os.open(fifo, os.O_RDWR)
    try:
        assert run_and_interrupt("1", str(fifo), wait=0.3) < 0.5
    finally:
        os.close(writer)
