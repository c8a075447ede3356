#!/usr/bin/env python3
"""Runs one command for the command-line benchmark and prints how it went.

Usage: measure.py [--input FILE | --feed GENERATOR...] -- COMMAND...

Prints "<seconds> <peak resident KiB> <status> <first line of its output>".
The command runs directly (no shell); `bash -c '...'` runs a pipeline.
--input gives it FILE as standard input; --feed gives it the output of the
generator command through a pipe, and only the command's own memory counts.

The peak is read by GNU time (/usr/bin/time) where it is installed: a child
forked from this script would carry the script's own resident size into its
peak (the kernel keeps the largest of a process's sizes across exec). Without
it, os.wait4's figure is printed, which is at least this script's size.
"""
import os
import subprocess
import sys
import tempfile
import time

GNU_TIME = "/usr/bin/time"


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    stdin = subprocess.DEVNULL
    feeder = None
    if options[:1] == ["--input"]:
        stdin = open(options[1], "rb")
    elif options[:1] == ["--feed"]:
        feeder = subprocess.Popen(options[1:], stdout=subprocess.PIPE)
        stdin = feeder.stdout
    peak_file = None
    if os.access(GNU_TIME, os.X_OK):
        peak_file = tempfile.NamedTemporaryFile(prefix="strcalc-peak-", delete=False)
        peak_file.close()
        command = [GNU_TIME, "-f", "%M %x", "-o", peak_file.name] + command
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    if feeder is not None:
        feeder.stdout.close()
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if feeder is not None:
        feeder.kill()
        feeder.wait()
    peak = usage.ru_maxrss
    code = os.waitstatus_to_exitcode(status)
    if peak_file is not None:
        with open(peak_file.name) as report:
            fields = report.read().split()
        os.unlink(peak_file.name)
        # The last line is "<KiB> <status>"; a killed command adds a line before it.
        peak, code = int(fields[-2]), int(fields[-1])
    first = out.split(b"\n", 1)[0].decode("latin-1") or "-"
    print("%.6f %d %d %s" % (seconds, peak, code, first))


if __name__ == "__main__":
    main()
