"""strcalc's entry points against the library's own Add on random texts:
add on every kind of text, sum_file on one and many threads and in order,
StreamSum fed in random cuts; the value, or the error's class, message and
position."""

import copy
import io
import os
import pickle
import random
import subprocess
import sys
import threading

import pytest

import strcalc
from checks import check, outcome_of
from texts import cuts, random_text

ROUNDS = 400


@pytest.fixture
def rng():
    return random.Random(25)


def test_add_every_kind_of_text(rng):
    for _ in range(ROUNDS):
        text = random_text(rng)
        check(text, outcome_of(strcalc.add, text))
        check(text, outcome_of(strcalc.add, bytearray(text)))
        check(text, outcome_of(strcalc.add, memoryview(text)))
        if b"\xff" not in text:
            check(text, outcome_of(strcalc.add, text.decode()))


def test_add_rejects_what_is_not_a_text():
    for wrong in (12, None, [b"1"], memoryview(b"1,2,3,4")[::2]):
        with pytest.raises((TypeError, BufferError, ValueError)):
            strcalc.add(wrong)
    with pytest.raises(UnicodeEncodeError):
        strcalc.add("1,\ud800")


def test_add_long_text_across_its_blocks(rng):
    # Longer than what add sums in place, and than one step of the streaming
    # sum: the interruptible path, its blocks cut through pieces.
    text = b"123456789,\n" * 2_000_000
    assert strcalc.add(text) == 123456789 * 2_000_000
    bad = text + b"12x" + b"9" * 200
    check(bad, outcome_of(strcalc.add, bad))


def test_sum_file_on_threads_and_in_order(rng, tmp_path):
    path = tmp_path / "numbers.txt"
    for round_ in range(ROUNDS // 4):
        text = random_text(rng, pieces=rng.randrange(0, 400))
        path.write_bytes(text)
        for threads in (1, 3, None):
            check(text, outcome_of(strcalc.sum_file, path, threads=threads), whole_text=False,
                  filename=str(path))
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for _ in range(20):
        text = random_text(rng, pieces=rng.randrange(0, 400))
        writer = threading.Thread(target=fifo.write_bytes, args=(text,))
        writer.start()
        check(text, outcome_of(strcalc.sum_file, str(fifo)), whole_text=False,
              filename=str(fifo))
        writer.join()


def test_sum_file_on_large_files_with_small_blocks(rng, tmp_path):
    # Enough bytes for the parallel sum's many blocks.
    path = tmp_path / "large.txt"
    for _ in range(6):
        text = random_text(rng, pieces=300_000, bad_rate=0.00001)
        path.write_bytes(text)
        check(text, outcome_of(strcalc.sum_file, str(path), threads=8), whole_text=False,
              filename=str(path))


def test_sum_file_names():
    # str, bytes and path-like alike; the error names the file as given.
    for name in ("/proc/self/status", b"/proc/self/status"):
        with pytest.raises(strcalc.InvalidInteger) as raised:
            strcalc.sum_file(name)
        assert raised.value.filename == name
        assert (raised.value.line, raised.value.column) == (1, 1)


@pytest.mark.parametrize("name, error", [
    ("/nonexistent/numbers.txt", FileNotFoundError),
    ("/", IsADirectoryError),
])
def test_sum_file_unreadable(name, error):
    with pytest.raises(error) as raised:
        strcalc.sum_file(name)
    assert raised.value.filename == name


def test_sum_file_without_permission(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    path = tmp_path / "secret.txt"
    path.write_bytes(b"1")
    path.chmod(0)
    with pytest.raises(PermissionError) as raised:
        strcalc.sum_file(path)
    assert raised.value.filename == str(path)


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-1, ValueError), (1.5, TypeError),
                                            (True, TypeError), ("2", TypeError)])
def test_sum_file_threads(threads, error, tmp_path):
    path = tmp_path / "n.txt"
    path.write_bytes(b"1,2")
    with pytest.raises(error):
        strcalc.sum_file(path, threads=threads)


def test_stream_sum_in_random_cuts(rng):
    for _ in range(ROUNDS):
        text = random_text(rng)
        sum_ = strcalc.StreamSum()
        fed = True
        for part in cuts(rng, text, rng.randrange(0, 8)):
            fed = sum_.feed(part)
            if not fed:
                break
        check(text, outcome_of(sum_.finish), whole_text=False)
        with pytest.raises(RuntimeError):
            sum_.feed(b"1")
        with pytest.raises(RuntimeError):
            sum_.finish()


def test_stream_sum_feed_says_when_it_fails():
    sum_ = strcalc.StreamSum()
    assert sum_.feed("1,2,")
    assert not sum_.feed("x,")
    assert not sum_.feed("3")
    with pytest.raises(strcalc.InvalidInteger):
        sum_.finish()


def test_stream_sum_shared_between_threads():
    # Each thread feeds whole pieces; any order of them has the same sum.
    sum_ = strcalc.StreamSum()
    part = b"1,2,3,\n" * 50_000
    threads = [threading.Thread(target=lambda: [sum_.feed(part) for _ in range(20)])
               for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert sum_.finish() == 6 * 50_000 * 20 * 8


def test_errors_pickled_from_every_entry_point(rng, tmp_path):
    path = tmp_path / "bad.txt"
    for text in (b"1,2\n3,x4", b"9223372036854775807\n1", b"\xff,1"):
        path.write_bytes(text)
        for call in (lambda: strcalc.add(text), lambda: strcalc.sum_file(path)):
            error = outcome_of(call)
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                again = pickle.loads(pickle.dumps(error, protocol))
                assert type(again) is type(error)
                assert (str(again), again.kind, again.offset, again.line, again.column,
                        again.filename) == (str(error), error.kind, error.offset, error.line,
                                            error.column, error.filename)


def test_sum_file_of_file_objects(rng, tmp_path):
    path = tmp_path / "numbers.txt"
    for _ in range(ROUNDS // 4):
        text = random_text(rng, pieces=rng.randrange(0, 200))
        path.write_bytes(text)
        check(text, outcome_of(strcalc.sum_file, io.BytesIO(text)), whole_text=False)
        with open(path, "rb") as file:
            check(text, outcome_of(strcalc.sum_file, file), whole_text=False, filename=str(path))
        with open(path, "rb", buffering=0) as file:
            check(text, outcome_of(strcalc.sum_file, file), whole_text=False, filename=str(path))
    # Read from where it stands.
    stream = io.BytesIO(b"100,1,2")
    stream.seek(4)
    assert strcalc.sum_file(stream) == 3


def test_sum_file_of_standard_input():
    # sys.stdin.buffer of a process whose input is a pipe.
    child = subprocess.run(
        [sys.executable, "-c", "import strcalc, sys; print(strcalc.sum_file(sys.stdin.buffer))"],
        input=b"1,2\n3\n" * 100_000, capture_output=True, check=True)
    assert child.stdout == b"600000\n"
    child = subprocess.run(
        [sys.executable, "-c", "import strcalc, sys; strcalc.sum_file(sys.stdin.buffer)"],
        input=b"1\n2x\n", capture_output=True)
    assert child.returncode == 1
    assert child.stderr.endswith(b"strcalc.InvalidInteger: <stdin>:2:1: invalid integer: 2x\n")


def test_sum_file_rejects_a_text_file(tmp_path):
    path = tmp_path / "numbers.txt"
    path.write_bytes(b"1,2")
    with open(path, encoding="utf-8") as file, pytest.raises(TypeError, match="binary"):
        strcalc.sum_file(file)
    with pytest.raises(TypeError, match="binary"):
        strcalc.sum_file(io.StringIO("1,2"))


# Resumes each checkpoint of a list (pickled on standard input) with the
# rest of its text, and gives back each outcome (pickled on standard
# output).
RESUME = """
import pickle, sys
import strcalc
outcomes = []
for sum_, rest in pickle.load(sys.stdin.buffer):
    sum_.feed(rest)
    try:
        outcomes.append(sum_.finish())
    except strcalc.Error as error:
        outcomes.append(error)
pickle.dump(outcomes, sys.stdout.buffer)
"""


def test_stream_sum_resumed_in_another_process(rng):
    texts = [random_text(rng) for _ in range(ROUNDS)]
    texts += [b"1" * 70 + b",x", b"12_" * 40 + b"x,", b"-", b"+12", b"9" * 19 + b"0",
              b"a" * 100 + b",1", b"x" + b"\xc3\xa9" * 40]
    checkpoints = []
    for text in texts:
        sum_ = strcalc.StreamSum()
        at = rng.randrange(0, len(text) + 1)
        for part in cuts(rng, text[:at], rng.randrange(0, 4)):
            sum_.feed(part)
        checkpoints.append((pickle.loads(pickle.dumps(sum_)), text[at:]))
    child = subprocess.run([sys.executable, "-c", RESUME], input=pickle.dumps(checkpoints),
                           capture_output=True, check=True)
    for text, got in zip(texts, pickle.loads(child.stdout)):
        check(text, got, whole_text=False)


def test_stream_sum_pickled_when_finished_and_from_bad_bytes():
    sum_ = strcalc.StreamSum()
    sum_.feed("1,2")
    assert sum_.finish() == 3
    again = pickle.loads(pickle.dumps(sum_))
    with pytest.raises(RuntimeError):
        again.feed("1")
    # A copy goes on from the same state, on its own; the state stays small.
    sum_ = strcalc.StreamSum()
    sum_.feed("1,2," + "x" * 1000)
    assert len(sum_.__getstate__()[0]) < 160
    sum_ = strcalc.StreamSum()
    sum_.feed("1,2,3")
    copied, deep = copy.copy(sum_), copy.deepcopy(sum_)
    copied.feed("0")
    assert (copied.finish(), deep.finish(), sum_.finish()) == (33, 6, 6)
    state = strcalc.StreamSum().__getstate__()
    for wrong in ((), (b"",), (state[0][:-2],), (state[0] + b"x",), ("text",)):
        with pytest.raises((ValueError, TypeError)):
            strcalc.StreamSum.__new__(strcalc.StreamSum).__setstate__(wrong)
