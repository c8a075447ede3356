"""strcalc.dask on a local cluster of worker processes (127.0.0.1, no
dashboard): files of a few hundred MB summed exactly, a failing piece across
a block boundary, an overflow deep inside whose place depends on the sum
coming in, an empty and a missing file, and a worker killed by its process
id in the middle of a run."""

import errno
import os
import random
import signal
import threading
import time
import zipfile

import pytest

distributed = pytest.importorskip("distributed", reason="Debian: python3-distributed")
dask = pytest.importorskip("dask", reason="Debian: python3-dask")
pytest.importorskip("fsspec", reason="Debian: python3-fsspec")

import strcalc  # noqa: E402
import strcalc.dask  # noqa: E402
from texts import edge_summaries  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BLOCK = 8 << 20
MAX = 2**63 - 1


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    # The workers import this package and slow_fs from where the tests do.
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [HERE] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  local_directory=str(tmp_path_factory.mktemp("workers"))) \
            as cluster, \
            distributed.Client(cluster) as client:
        yield client


def numbers_chunk(rng, lines):
    """Lines of random integers (at most 20 bytes each), and their sum."""
    values = [rng.choice((rng.randrange(-10**12, 10**12), rng.randrange(-999, 1000)))
              for _ in range(lines)]
    return b"".join(b"%d\n" % value for value in values), sum(values)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """name -> (path, the text's sum or the error it must raise)."""
    rng = random.Random(25)
    folder = tmp_path_factory.mktemp("dask")
    chunk, chunk_sum = numbers_chunk(rng, 200_000)
    made = {}

    # 300 MB that sum.
    reps = (300 << 20) // len(chunk)
    good = folder / "good.txt"
    good.write_bytes(chunk * reps)
    made["good"] = (good, chunk_sum * reps)

    # A bad piece that starts in one block and goes bad in the next.
    text = chunk * ((120 << 20) // len(chunk))
    boundary = 7 * BLOCK
    start = text.rfind(b"\n", 0, boundary - 10) + 1
    piece = b"12" + b"_" * 28 + b"x"
    end = text.find(b"\n", start + len(piece))
    text = text[:start] + piece + text[end:]
    bad = folder / "bad_across.txt"
    bad.write_bytes(text)
    made["bad_across"] = (bad, strcalc.InvalidInteger(
        "invalid integer: " + piece.decode(), start, text.count(b"\n", 0, start) + 1, 1, str(bad)))

    # The sum sits at MAX and MAX - 1 for 200 MB, then one more 1 overflows.
    head = b"%d\n" % MAX + b"-1\n1\n" * ((200 << 20) // 5)
    text = head + b"1\n" + b"0\n" * 1000
    over = folder / "overflow_deep.txt"
    over.write_bytes(text)
    made["overflow_deep"] = (over, strcalc.Overflow(
        "over- or underflow", len(head), head.count(b"\n") + 1, 1, str(over)))

    empty = folder / "empty.txt"
    empty.write_bytes(b"")
    made["empty"] = (empty, 0)
    missing = folder / "missing.txt"
    made["missing"] = (missing, FileNotFoundError)
    return made


def outcome(delayed_sum):
    try:
        return distributed.get_client().compute(delayed_sum).result(timeout=300)
    except (strcalc.Error, OSError) as error:
        return error


def assert_outcome(got, want):
    if isinstance(want, int):
        assert got == want
    elif isinstance(want, type):
        assert isinstance(got, want)
    else:
        assert type(got) is type(want)
        assert (str(got), got.offset, got.line, got.column, got.filename) == \
            (str(want), want.offset, want.line, want.column, want.filename)


def test_every_file_on_the_cluster(client, files):
    names = list(files)
    sums = strcalc.dask.sum_files([str(files[name][0]) for name in names], blocksize=BLOCK)
    assert len(sums) == len(names)
    for name, delayed_sum in zip(names, sums):
        assert_outcome(outcome(delayed_sum), files[name][1])
    missing = outcome(sums[names.index("missing")])
    assert missing.filename == str(files["missing"][0])


def test_block_sizes(client, files):
    path, want = files["bad_across"]
    for blocksize in ("1MiB", 3 * BLOCK + 1, "64MiB", 1 << 40):
        (delayed_sum,) = strcalc.dask.sum_files(path, blocksize=blocksize)
        assert_outcome(outcome(delayed_sum), want)
    with pytest.raises(ValueError):
        strcalc.dask.sum_files(path, blocksize=0)


def test_a_file_that_changed_is_read_again(client, tmp_path):
    path = tmp_path / "changing.txt"
    path.write_bytes(b"1\n2\n")
    (first,) = strcalc.dask.sum_files(path, blocksize=2)
    held = client.compute(first)
    assert held.result(timeout=60) == 3
    # The same size, a later modification time: the first run's results,
    # still held, are not this file's.
    path.write_bytes(b"3\n4\n")
    os.utime(path, ns=(time.time_ns() + 10**9,) * 2)
    (second,) = strcalc.dask.sum_files(path, blocksize=2)
    assert client.compute(second).result(timeout=60) == 7


def test_files_whose_size_reads_as_0_are_read_in_order(client, tmp_path):
    # A pipe holding 5,6,7, a /proc file (made as it is read), /dev/zero
    # (bytes that are no integer) and an empty file: each as sum_file gives.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb") as writer:
            writer.write(b"5,6,7")

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    names = [str(fifo), "/dev/zero", str(empty)]
    if os.path.exists("/proc/sys/kernel/pid_max"):
        names.append("/proc/sys/kernel/pid_max")
    got = [outcome(s) for s in strcalc.dask.sum_files(names, blocksize=4)]
    feeder.join(timeout=60)
    assert got[0] == 18
    assert isinstance(got[1], strcalc.InvalidInteger) and got[1].filename == "/dev/zero"
    assert got[2] == 0
    if len(names) > 3:
        assert got[3] == strcalc.sum_file(names[3])


@pytest.mark.parametrize("scheme", ["", "file://", "slowfile://"])
def test_a_file_rewritten_before_the_compute_is_an_error(client, tmp_path, scheme):
    import slow_fs  # noqa: F401 (registers slowfile://)

    path = tmp_path / "rewritten.txt"
    for first, then in ((b"1,2", b"9,20,3"), (b"3\n4\n", b"5\n6\n")):
        path.write_bytes(first)
        name = scheme + str(path)
        (delayed_sum,) = strcalc.dask.sum_files(name, blocksize=2)
        path.write_bytes(then)
        # The same size may come with the same times on a coarse clock.
        os.utime(path, ns=(time.time_ns() + 10**9,) * 2)
        got = outcome(delayed_sum)
        assert isinstance(got, OSError) and not isinstance(got, strcalc.Error), got
        assert (got.errno, got.strerror, got.filename) == \
            (errno.EIO, "file changed as we read it", name)


@pytest.mark.parametrize("scheme", ["", "file://", "slowfile://"])
def test_a_csv_file_rewritten_before_the_compute_is_an_error(client, tmp_path, scheme):
    # The field sums' blocks are read from the version the sum began on, as
    # the integer sums' are: a file rewritten meanwhile is an error, never
    # a sum of pieces of two versions.
    import slow_fs  # noqa: F401 (registers slowfile://)

    path = tmp_path / "rewritten.csv"
    for first, then in ((b"1,2\n3,4\n", b"5,6\n7,8\n"), (b"10\n20\n", b"30,\n40\n9")):
        path.write_bytes(first)
        name = scheme + str(path)
        (delayed_sum,) = strcalc.dask.sum_fields(name, [1], blocksize=3)
        path.write_bytes(then)
        # The same size may come with the same times on a coarse clock.
        os.utime(path, ns=(time.time_ns() + 10**9,) * 2)
        got = outcome(delayed_sum)
        assert isinstance(got, OSError) and not isinstance(got, strcalc.Error), got
        assert (got.errno, got.strerror, got.filename) == \
            (errno.EIO, "file changed as we read it", name)


def test_a_worker_killed_mid_run(client, files):
    import slow_fs  # noqa: F401 (registers slowfile://)

    path, want = files["good"]
    (delayed_sum,) = strcalc.dask.sum_files("slowfile://" + str(path), blocksize=BLOCK)
    future = client.compute(delayed_sum)
    pids = client.run(os.getpid)

    def summaries_held(dask_scheduler):
        return {str(key): [worker.address for worker in task.who_has]
                for key, task in dask_scheduler.tasks.items()
                if str(key).startswith("strcalc-summary-") and task.state == "memory"}

    deadline = time.monotonic() + 120
    held = {}
    while not held and time.monotonic() < deadline:
        held = client.run_on_scheduler(summaries_held)
        time.sleep(0.02)
    assert held, "no block was summarized"
    victim = next(iter(held.values()))[0]
    os.kill(pids[victim], signal.SIGKILL)
    assert not future.done(), "the run ended before the worker was killed"
    assert future.result(timeout=300) == want


def summaries_and_their_bytes(ranges):
    summaries = [strcalc.summarize(part, offset) for _, offset, part in ranges]
    return summaries, [summary.to_bytes() for summary in summaries]


def test_summaries_of_every_part_length_cross_the_cluster(client, tmp_path):
    # Made on a worker, carried back and sent to the other worker pickled:
    # each arrives as the very bytes it was made as.
    ranges = edge_summaries(random.Random(84))
    workers = list(client.scheduler_info()["workers"])
    made = client.submit(summaries_and_their_bytes, ranges, workers=workers[:1], pure=False)
    summaries, data = made.result(timeout=60)
    assert [summary.to_bytes() for summary in summaries] == data
    back = client.submit(lambda got: [summary.to_bytes() for summary in got], summaries,
                         workers=workers[-1:], pure=False)
    assert back.result(timeout=60) == data
    # A file whose blocks cut a piece into a part of 84 bytes, 19 digits of
    # which are worth more than 2**63, summed on the workers.
    text = b"5," + b"1" * 60 + b"9" * 24 + b"\n6\n"
    path = tmp_path / "edge.txt"
    path.write_bytes(text)
    for blocksize in (17, 61, 86):
        (delayed_sum,) = strcalc.dask.sum_files(path, blocksize=blocksize)
        got = outcome(delayed_sum)
        assert isinstance(got, strcalc.Overflow) and (got.line, got.column) == (1, 3), blocksize


def test_a_glob_stands_for_the_files_it_matches_in_sorted_order(client, tmp_path):
    for number in (10, 2, 1):
        (tmp_path / f"part-{number}.txt").write_bytes(b"%d,%d" % (number, number))
    (tmp_path / "other.txt").write_bytes(b"1000")
    for pattern in (str(tmp_path / "part-*.txt"), "file://" + str(tmp_path / "part-*.txt")):
        sums = strcalc.dask.sum_files([pattern, str(tmp_path / "other.txt")], blocksize=2)
        # As the names sort: part-1, part-10, part-2.
        assert [outcome(s) for s in sums] == [2, 20, 4, 1000]
    with pytest.raises(FileNotFoundError) as raised:
        strcalc.dask.sum_files(str(tmp_path / "nothing-*.txt"))
    assert raised.value.filename == str(tmp_path / "nothing-*.txt")


def test_a_failing_file_logs_its_error_not_its_summaries(client, tmp_path):
    path = tmp_path / "overflows.txt"
    path.write_bytes(b"%d\n" % MAX + b"1\n" * 400)
    (delayed_sum,) = strcalc.dask.sum_files(path, blocksize=16)
    got = outcome(delayed_sum)
    assert isinstance(got, strcalc.Overflow) and got.filename == str(path)
    logged = [message for logs in client.get_worker_logs().values() for _, message in logs
              if "Compute Failed" in message]
    assert logged, "no failure in the workers' logs"
    for message in logged:
        assert "Summary(" not in message and len(message) < 1000, message


def test_filesystems_that_every_worker_process_reaches(client, tmp_path):
    # A local directory through file://, and an archive on it that fsspec
    # itself reads (zip://): each worker opens the same file.
    text = b"1,2\n-3\n40\n" * 1000
    path = tmp_path / "numbers.txt"
    path.write_bytes(text)
    archive = tmp_path / "numbers.zip"
    with zipfile.ZipFile(archive, "w") as zipped:
        zipped.writestr("inner/numbers.txt", text)
        zipped.writestr("inner/bad.txt", b"1,2\n3x\n")
    want = strcalc.add(text)
    names = ["file://" + str(path), "zip://inner/numbers.txt::file://" + str(archive),
             "zip://inner/bad.txt::file://" + str(archive)]
    got = [outcome(s) for s in strcalc.dask.sum_files(names, blocksize=1000)]
    assert got[:2] == [want, want]
    assert isinstance(got[2], strcalc.InvalidInteger) and (got[2].line, got[2].column) == (2, 1)
    assert got[2].filename == names[2]
