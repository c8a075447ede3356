"""Ctrl-C during a long sum: KeyboardInterrupt within a fraction of a
second, in a real process sent SIGINT, and the process goes on working."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# The child says when each call starts, and how long its first took; it is
# interrupted early in its second, prints how long the interrupt took to
# arrive, and shows that a sum after it still works. Without the interrupt
# coming inside a call, it would arrive when the call ends.
CHILD = textwrap.dedent("""
    import sys, time
    import strcalc
    kind, target = sys.argv[1], sys.argv[2]
    if kind == "add":
        text = b"1," * (150 << 20)
        work = lambda: strcalc.add(text)
    else:
        work = lambda: strcalc.sum_file(target, threads=int(kind))
    try:
        for call in range(1000):
            print("call", flush=True)
            start = time.monotonic()
            work()
            if call == 0:
                print("took", time.monotonic() - start, flush=True)
        print("not interrupted", flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    print("after", strcalc.add("1,2"), flush=True)
""")


def run_and_interrupt(kind, target, first_call=True):
    """How long the interrupt took to arrive, and how long one whole call
    takes (None for a call that never ends)."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, kind, target],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "call\n"
        took = None
        if first_call:
            took = float(child.stdout.readline().split()[1])
            assert child.stdout.readline() == "call\n"
        time.sleep(0.05 if first_call else 0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)
    finally:
        child.kill()
    lines = out.splitlines()
    assert lines[0].startswith("interrupted "), out
    assert lines[1] == "after 3"
    assert child.returncode == 0
    return float(lines[0].split()[1]) - sent, took


@pytest.fixture(scope="module")
def big_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("interrupt") / "numbers.txt"
    with open(path, "wb") as file:
        block = b"1\n" * (4 << 20)
        for _ in range(50):
            file.write(block)
    return str(path)


@pytest.mark.parametrize("kind", ["add", "1", "4"])
def test_interrupt_arrives_within_the_call(kind, big_file):
    latency, took = run_and_interrupt(kind, big_file)
    assert latency < 0.5 and latency < took / 2, (latency, took)


def test_interrupt_a_pipe_that_waits(tmp_path):
    # Nobody writes to the pipe: the sum waits in open, then in read.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    assert run_and_interrupt("1", str(fifo), first_call=False)[0] < 0.5
    # The same once a writer holds it open without writing.
    writer = os.open(fifo, os.O_RDWR)
    try:
        assert run_and_interrupt("1", str(fifo), first_call=False)[0] < 0.5
    finally:
        os.close(writer)
