#!/usr/bin/python3
"""The Python package beside the usual ways of summing a file in Python, side
by side in one run, on generated files of one integer per line (page cache):

    strcalc.sum_file on 1 and N threads, strcalc.add on the file's bytes,
    sum(map(int, f)), numpy.loadtxt(dtype=int64).sum(), pandas.read_csv,
    and strcalc.dask.sum_files on a local cluster of 1, 2, 4 and 8 worker
    processes (one thread each), on a file of four times the large values, beside
    strcalc.sum_file on one thread on that file

and what each gives for "9223372036854775807\\n1" (a sum outside int64).
Every case runs once per round, the rounds in turn, the best time kept;
MB = 10^6 bytes. Prints each figure and the ratios against the goals.

Usage: python_bench.py [--smoke] [--size MB] [--rounds N]
Run with the package on the path (bench/run sets PYTHONPATH to its build).
"""

import argparse
import os
import random
import sys
import tempfile
import time

import strcalc

MAX = 2**63 - 1


def make_file(folder, name, values, size, balanced=False):
    """A file of about `size` bytes: a chunk of random lines repeated. A
    balanced chunk gives each value the sign that brings the partial sum
    back towards 0, and ends with the line that makes its sum 0, so that a
    file of any size sums."""
    rng = random.Random(name)
    lines = []
    total = 0
    for _ in range(100_000):
        value = values(rng)
        if balanced and total > 0:
            value = -value
        total += value
        lines.append(b"%d\n" % value)
    if balanced:
        lines.append(b"%d\n" % -total)
    chunk = b"".join(lines)
    path = os.path.join(folder, name + ".txt")
    with open(path, "wb") as file:
        for _ in range(max(1, size // len(chunk))):
            file.write(chunk)
    return path


def python_sum(path):
    with open(path) as file:
        return sum(map(int, file))


def numpy_sum(path):
    import numpy
    return int(numpy.loadtxt(path, dtype=numpy.int64).sum())


def pandas_sum(path):
    import pandas
    return int(pandas.read_csv(path, header=None, dtype="int64")[0].sum())


def add_bytes(path):
    with open(path, "rb") as file:
        return strcalc.add(file.read())


def outcome_on_overflow(method, folder):
    path = os.path.join(folder, "overflow.txt")
    with open(path, "w") as file:
        file.write("%d\n1\n" % MAX)
    try:
        value = method(path)
    except Exception as error:  # what each method says is the point
        return type(error).__name__
    if value == MAX + 1:
        return "2^63, outside int64, no error"
    if value == -2**63:
        return "-2^63: wrapped, no error"
    return repr(value)


def best_times(cases, path, rounds):
    best = {name: float("inf") for name in cases}
    results = {}
    for _ in range(rounds):
        for name, method in cases.items():
            start = time.perf_counter()
            results[name] = method(path)
            best[name] = min(best[name], time.perf_counter() - start)
    return best, results


def dask_times(path, workers_list, rounds, blocksize):
    import distributed
    import strcalc.dask
    times = {}
    results = {}
    for workers in workers_list:
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None,
                                      local_directory=os.path.dirname(path)) as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(workers)
            best = float("inf")
            for round_ in range(rounds + 1):  # the first round warms the workers up
                # A new modification time: the tasks are new, not the last
                # round's results.
                os.utime(path, ns=(time.time_ns() + round_,) * 2)
                (delayed_sum,) = strcalc.dask.sum_files(path, blocksize=blocksize)
                start = time.perf_counter()
                results[workers] = client.compute(delayed_sum).result()
                best = min(best, time.perf_counter() - start)
            times[workers] = best
    return times, results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smoke", action="store_true", help="tiny files, one round")
    parser.add_argument("--size", type=int, default=300, help="MB per file")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    size = (2 << 20) if args.smoke else args.size * 1_000_000
    rounds = 1 if args.smoke else args.rounds
    threads = strcalc._strcalc.usable_threads()

    cases = {
        "strcalc.sum_file, 1 thread": lambda p: strcalc.sum_file(p, threads=1),
        f"strcalc.sum_file, {threads} threads": lambda p: strcalc.sum_file(p),
        "strcalc.add(f.read())": add_bytes,
        "sum(map(int, f))": python_sum,
        "numpy.loadtxt(int64).sum()": numpy_sum,
        "pandas.read_csv()[0].sum()": pandas_sum,
    }
    with tempfile.TemporaryDirectory(prefix="strcalc-python-bench-") as folder:
        files = {
            "small values": make_file(folder, "small", lambda r: r.randrange(1000), size),
            "values near ±10^18": make_file(
                folder, "large", lambda r: r.randrange(10**17, 10**18), size, balanced=True),
        }
        print("MB/s, best of %d rounds; %d threads usable" % (rounds, threads))
        figures = {}
        for kind, path in files.items():
            megabytes = os.path.getsize(path) / 1e6
            best, results = best_times(cases, path, rounds)
            assert len(set(results.values())) == 1, results
            figures[kind] = {name: megabytes / seconds for name, seconds in best.items()}
        print("| method | " + " | ".join(files) + " | on `9223372036854775807,1` |")
        print("|---|" + "---|" * (len(files) + 1))
        for name, method in cases.items():
            speeds = " | ".join("{:,.0f}".format(figures[kind][name]) for kind in files)
            print(f"| `{name}` | {speeds} | {outcome_on_overflow(method, folder)} |")

        one, many = list(cases)[:2]
        for kind in files:
            row = figures[kind]
            print(f"{kind}: sum_file 1 thread / sum(map(int, f)) = "
                  f"{row[one] / row['sum(map(int, f))']:.1f} (goal >= 10); "
                  f"sum_file / pandas = {row[one] / row['pandas.read_csv()[0].sum()']:.1f} on 1 "
                  f"thread, {row[many] / row['pandas.read_csv()[0].sum()']:.1f} on {threads} "
                  f"(goal >= 2)")

        # Four times the large values' file, in 32 blocks (about sum_files'
        # default size of 64 MiB at the default --size): the cluster's fixed
        # work per run and per task (the graph, the combine, the result)
        # weighs little, and 1, 2, 4 and 8 workers each get whole rounds of
        # blocks.
        path = os.path.join(folder, "large-four-times.txt")
        with open(files["values near ±10^18"], "rb") as source:
            text = source.read()
        with open(path, "wb") as repeated:
            for _ in range(4):
                repeated.write(text)
        del text
        blocksize = (64 << 10) if args.smoke else -(-os.path.getsize(path) // 32)
        blocks = -(-os.path.getsize(path) // blocksize)
        megabytes = os.path.getsize(path) / 1e6
        workers_list = [1, 2] if args.smoke else [1, 2, 4, 8]
        times, results = dask_times(path, workers_list, rounds, blocksize)
        single, single_results = best_times({"one": lambda p: strcalc.sum_file(p, threads=1)},
                                            path, rounds)
        assert len(set(results.values()) | set(single_results.values())) == 1, results
        print(f"strcalc.dask.sum_files on values near ±10^18 ({megabytes:,.0f} MB), {blocks} blocks of "
              f"{blocksize / 2**20:.1f} MiB:")
        print(f"  strcalc.sum_file, 1 thread: {megabytes / single['one']:,.0f} MB/s")
        for workers, seconds in times.items():
            print(f"  {workers} worker{'s' if workers > 1 else ''}: {megabytes / seconds:,.0f} MB/s,"
                  f" {times[1] / seconds:.2f} x one worker (goal for 8: >= {0.6 * 8:.1f})")
        print(f"  one worker / sum_file on 1 thread = {single['one'] / times[1]:.2f} (goal >= 0.8)")


if __name__ == "__main__":
    sys.exit(main())
