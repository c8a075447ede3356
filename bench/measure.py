#!/usr/bin/env python3
"""Runs one command for the command-line benchmark and prints how it went.

Usage: measure.py [--input FILE | --feed GENERATOR...] -- COMMAND...

Prints "<seconds> <peak resident KiB> <status> <first line of its output>".
The command runs directly (no shell); `bash -c '...'` runs a pipeline.
--input gives it FILE as standard input; --feed gives it the output of the
generator command through a pipe, and then only the command's own memory is
counted (os.wait4 reports the one process it waits for).
"""
import os
import subprocess
import sys
import time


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
    first = out.split(b"\n", 1)[0].decode("latin-1") or "-"
    print("%.6f %d %d %s" % (seconds, usage.ru_maxrss, os.waitstatus_to_exitcode(status), first))


if __name__ == "__main__":
    main()
