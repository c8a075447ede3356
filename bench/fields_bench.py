#!/usr/bin/env python3
"""The field mode beside the tools people sum CSV columns with, side by side
in one run, on generated CSV files (bench/gen_csv.py) read from the page
cache: one field and three fields of each shape, each case once per round,
the rounds in turn, the best time kept. For each: the time, MB/s (10^6
bytes), the peak resident memory and the answer, marked right or wrong
against the exact sums. Then the ratios against the goals.

Tools: strcalc -f on 1 and 8 threads; strcalc.sum_fields (when the build
has the Python package); DuckDB through npm's @duckdb/node-api, with the
summed fields declared DECIMAL (its exact mode) and with its guessed types,
on 1 and 8 threads; Miller (mlr); GNU datamash; mawk; pandas.read_csv then
.sum(). A tool that is not installed is skipped, and said so.

Usage: fields_bench.py [--smoke] [--size MB] [--rounds N] [--shapes a,b]
Needs build-bench/ (bench/run builds it; STRCALC_BENCH_BUILD names another
build). DuckDB's package is installed with npm into build-bench/duckdb-node
on the first full run; a smoke run leaves it out unless it is there.
"""

import argparse
import decimal
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("STRCALC_BENCH_BUILD", os.path.join(ROOT, "build-bench"))
STRCALC = os.path.join(BUILD, "strcalc")
MEASURE = os.path.join(ROOT, "bench", "measure.py")
DUCKDB_DIR = os.path.join(BUILD, "duckdb-node")
# Debian's interpreter, which has pandas from python3-pandas.
SYSTEM_PYTHON = "/usr/bin/python3"

# shape -> (its columns, one field, three fields, DuckDB's exact type of each)
SHAPES = {
    "orders": ("id,name,price,qty,city", ["price"], ["price", "qty", "id"],
               {"price": "DECIMAL(18,2)", "qty": "BIGINT", "id": "BIGINT"}),
    "wide": (",".join(f"c{i}" for i in range(1, 61)), ["c31"], ["c31", "c32", "c55"],
             {"c31": "DECIMAL(18,0)", "c32": "BIGINT", "c55": "DECIMAL(18,4)"}),
    "quoted": ("id,note,amount,label", ["amount"], ["amount", "id"],
               {"amount": "DECIMAL(18,3)", "id": "BIGINT"}),
}


def have(program):
    return shutil.which(program) is not None


def measure(command):
    """(seconds, peak KiB, status, first line) of one run."""
    line = subprocess.run([sys.executable, MEASURE, "--"] + command, capture_output=True,
                          text=True, check=True).stdout.split(maxsplit=3)
    return float(line[0]), int(line[1]), int(line[2]), line[3].strip() if len(line) > 3 else ""


def duckdb_ready(install):
    """The path of the DuckDB script, installing its package first when
    `install` (not in a smoke run); None where it cannot run."""
    script = os.path.join(DUCKDB_DIR, "duckdb_sum.mjs")
    if not have("node") or not have("npm"):
        return None
    if not os.path.isdir(os.path.join(DUCKDB_DIR, "node_modules", "@duckdb", "node-api")):
        if not install:
            return None
        os.makedirs(DUCKDB_DIR, exist_ok=True)
        done = subprocess.run(["npm", "install", "--prefix", DUCKDB_DIR, "--no-audit",
                               "--no-fund", "@duckdb/node-api"], capture_output=True)
        if done.returncode != 0:
            return None
    shutil.copyfile(os.path.join(ROOT, "bench", "duckdb_sum.mjs"), script)
    return script


def cases(shape, path, fields, python_package, duckdb):
    """[(name, command)] for summing `fields` of the file at `path`."""
    columns, _, _, types = SHAPES[shape]
    numbers = [columns.split(",").index(f) + 1 for f in fields]
    listed = ",".join(fields)
    made = []
    # Its first line names the fields; the sums are its last.
    for threads in (1, 8):
        made.append((f"strcalc -j{threads}",
                     ["bash", "-c", '"$@" | tail -n 1', "-", STRCALC, "-j", str(threads), "-H",
                      "-f", listed, path]))
    if python_package:
        made.append(("strcalc.sum_fields", [sys.executable, "-c",
                     "import sys, strcalc; s = strcalc.sum_fields(sys.argv[1], sys.argv[2]"
                     ".split(','), header=True); print(','.join(str(s[f]) for f in s))",
                     path, listed]))
    if duckdb:
        declared = ";".join(types[f] for f in fields)
        for threads in (1, 8):
            made.append((f"duckdb DECIMAL -t{threads}",
                         ["node", duckdb, path, str(threads), columns, listed, declared]))
            made.append((f"duckdb guessed -t{threads}",
                         ["node", duckdb, path, str(threads), columns, listed]))
    if have("mlr"):
        made.append(("mlr stats1", ["mlr", "--icsv", "--onidx", "--ofs", ",", "stats1", "-a",
                                    "sum", "-f", listed, path]))
    if have("datamash"):
        ops = []
        for n in numbers:
            ops += ["sum", str(n)]
        made.append(("datamash", ["bash", "-c", 'datamash -t, -H "${@:2}" < "$1" | tail -n 1',
                                  "-", path] + ops))
    if have("mawk"):
        adds = " ".join(f"s{i} += ${n};" for i, n in enumerate(numbers))
        prints = ", ".join(f"s{i}" for i in range(len(numbers)))
        fmt = ",".join(["%.2f"] * len(numbers))
        made.append(("mawk", ["mawk", "-F,", f'NR > 1 {{ {adds} }} END {{ printf "{fmt}\\n", '
                                          f'{prints} }}', path]))
    if os.access(SYSTEM_PYTHON, os.X_OK) and subprocess.run(
            [SYSTEM_PYTHON, "-c", "import pandas"], capture_output=True).returncode == 0:
        made.append(("pandas", [SYSTEM_PYTHON, "-c",
                     "import sys, pandas; d = pandas.read_csv(sys.argv[1]); "
                     "print(','.join(str(d[f].sum()) for f in sys.argv[2].split(',')))",
                     path, listed]))
    return made


def right(answer, fields, sums):
    """Whether the answer's values equal the exact sums, value for value."""
    parts = answer.replace(" ", ",").split(",")
    if len(parts) != len(fields):
        return False
    try:
        return all(decimal.Decimal(p) == sums[f] for p, f in zip(parts, fields))
    except decimal.InvalidOperation:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--size", type=int, default=400)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--shapes", default="orders,wide,quoted")
    args = parser.parse_args()
    size = 2 if args.smoke else args.size
    rounds = 1 if args.smoke else args.rounds
    package = os.path.join(BUILD, "python", "strcalc")
    python_package = os.path.isdir(package) and any(
        name.startswith("_strcalc.") for name in os.listdir(package))
    if python_package:
        os.environ["PYTHONPATH"] = os.path.join(BUILD, "python")
    else:
        print("skipped: strcalc.sum_fields (the build has no Python package)")
    duckdb = duckdb_ready(install=not args.smoke)
    for program, why in (("node", "DuckDB"), ("mlr", "Miller"), ("datamash", "datamash"),
                         ("mawk", "mawk")):
        if not have(program):
            print(f"skipped: {why} ({program} is not installed)")
    if have("node") and not duckdb:
        print("skipped: DuckDB (@duckdb/node-api is not installed in " + DUCKDB_DIR +
              "; a full run installs it with npm)")
    work = tempfile.mkdtemp(prefix="strcalc-fields-")
    figures = {}
    try:
        for shape in args.shapes.split(","):
            path = os.path.join(work, shape + ".csv")
            made = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_csv.py"),
                                   shape, str(size * 10**6), path], capture_output=True,
                                  text=True, check=True).stdout
            sums = {}
            for line in made.split():
                name, value = line.split("=")
                sums[name] = decimal.Decimal(value)
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
            bytes_ = os.path.getsize(path)
            _, one, three, _ = SHAPES[shape]
            for label, fields in (("one field", one), (f"{len(three)} fields", three)):
                runs = cases(shape, path, fields, python_package, duckdb)
                best = {}
                for _ in range(rounds):
                    for name, command in runs:
                        seconds, kib, status, first = measure(command)
                        if name not in best or seconds < best[name][0]:
                            best[name] = (seconds, kib, status, first)
                print(f"== {shape} ({bytes_ / 1e6:.0f} MB), {label}: {','.join(fields)}, exact "
                      f"{','.join(str(sums[f]) for f in fields)}; best of {rounds}")
                for name, _ in runs:
                    seconds, kib, status, first = best[name]
                    verdict = "right" if status == 0 and right(first, fields, sums) else "WRONG"
                    if status != 0:
                        first = f"status {status}: {first}"
                    print(f"{name:22} {seconds:7.3f} s {bytes_ / 1e6 / seconds:8.0f} MB/s "
                          f"{kib / 1024:8.1f} MiB  {verdict:5}  {first[:70]}")
                    figures[(shape, label, name)] = (seconds, kib, verdict)
        print("== Against the goals (times from the runs above)")
        for shape in args.shapes.split(","):
            for label in ("one field", f"{len(SHAPES[shape][2])} fields"):
                def ratio(slow, fast):
                    a, b = figures.get((shape, label, slow)), figures.get((shape, label, fast))
                    if not a or not b:
                        return "n/a"
                    # A peer that failed or was wrong is marked: its time means less.
                    return f"{a[0] / b[0]:.1f}" + ("" if a[2] == "right" else " (its answer wrong)")
                peak = max(figures.get((shape, label, f"strcalc -j{t}"), (0, 0, ""))[1]
                           for t in (1, 8)) / 1024
                print(f"-- {shape}, {label}: one thread vs DuckDB DECIMAL one thread "
                      f"{ratio('duckdb DECIMAL -t1', 'strcalc -j1')} (goal >= 10), vs datamash "
                      f"{ratio('datamash', 'strcalc -j1')} (goal >= 12); 8 threads vs DuckDB "
                      f"DECIMAL 8 threads {ratio('duckdb DECIMAL -t8', 'strcalc -j8')} (goal >= 8); "
                      f"sum_fields vs pandas {ratio('pandas', 'strcalc.sum_fields')} (goal >= 20); "
                      f"peak {peak:.1f} MiB (goal < 64)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
