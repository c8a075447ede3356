#!/usr/bin/env python3
"""The progress line against the terminal it is drawn on, under pseudo-terminals.

Usage: terminal_pty.py [LAUNCHER...] PROGRAM

Each case runs the program long enough for the line to show (an input fed
slowly for about two seconds) and checks what reaches the terminal:

  background   a job started in the background of a terminal with `stty
               tostop` draws nothing and finishes (it is not stopped by
               SIGTTOU);
  moved        a job in the foreground that the shell moves to the background
               stops drawing, writes no erasing over the shell's line and
               finishes;
  typed        an operand read from the terminal itself (`-` with the terminal
               as standard input, or the terminal's own name) draws nothing
               over what is typed;
  width        every write fits the terminal's width (less one column; 80
               when the terminal tells none), cuts a name only between whole
               UTF-8 characters and escapes, and shows its control bytes
               escaped;
  narrowed     once the terminal narrows, no row is written wider than it;
  signals      SIGTERM, SIGHUP and SIGQUIT erase a line that is shown, and the
               process still ends by the signal; an ignored SIGHUP (nohup)
               stays ignored.

Every case is run and reported; the status is 1 when any failed.
"""
import os
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import threading
import time

LINES_PER_WRITE = 2000
WRITES = 40
PAUSE = 0.05  # seconds between writes: about two seconds in all
EXPECTED = b"%d\n" % (LINES_PER_WRITE * WRITES)
DRAWN = b"\rstrcalc: "

COMMAND = sys.argv[1:]


def set_width(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


class Feeder:
    """Writes the slow input on a thread of its own: WRITES times, or until
    stop() when `endless`."""

    def __init__(self, stream, endless=False):
        self.stream = stream
        self.endless = endless
        self.stopping = threading.Event()
        self.written = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            stream = self.stream() if callable(self.stream) else self.stream
            while self.written < WRITES or self.endless:
                if self.stopping.is_set():
                    break
                stream.write(b"1\n" * LINES_PER_WRITE)
                stream.flush()
                self.written += 1
                time.sleep(PAUSE)
            stream.close()
        except OSError:  # the program has ended
            pass

    def stop(self):
        self.stopping.set()
        self.thread.join(5)

    def expected(self):
        """The sum of what was written."""
        return b"%d\n" % (LINES_PER_WRITE * self.written)


def read_available(master, seen, seconds):
    """Appends what the terminal shows within `seconds`; False once it is closed."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return True
        ready, _, _ = select.select([master], [], [], min(left, 0.05))
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # every writer has gone
                return False
            if not chunk:
                return False
            seen += chunk


def wait_until(master, seen, condition, seconds=10):
    """Reads the terminal until `condition()` holds, or for `seconds` at most
    (a hang limit only)."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        if not read_available(master, seen, 0.05):
            break


def wait_for(master, seen, needle, seconds=10):
    deadline = time.monotonic() + seconds
    while needle not in seen and time.monotonic() < deadline:
        if not read_available(master, seen, 0.05):
            break
    return needle in seen


def await_end(pid, master, seen, seconds=20):
    """Waits for the process to end, reading the terminal meanwhile: its wait
    status, or "stopped by N" (it is then killed)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
        if done == pid:
            if os.WIFSTOPPED(status):
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                return "stopped by signal %d" % os.WSTOPSIG(status)
            return status
        read_available(master, seen, 0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return "still running after %d s" % seconds


def collect_output(process):
    """Standard output, read on a thread of its own (the process may stop)."""
    box = {"out": b""}

    def read():
        box["out"] = process.stdout.read()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    return reader, box


def in_session(body):
    """Runs body(master, tty) in a child that leads a new session whose
    controlling terminal is a new pseudo-terminal with `stty tostop`, as a
    shell with job control; returns the problem it reports, or ""."""
    master, slave = os.openpty()
    verdict_read, verdict_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        problem = ""
        try:
            os.close(verdict_read)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            attributes = termios.tcgetattr(slave)
            attributes[3] |= termios.TOSTOP
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
            # The "shell" gives the terminal away and takes it back.
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            problem = body(master, slave)
        except BaseException as error:  # reported, not raised: this is a child
            problem = "the case failed: %r" % error
        os.write(verdict_write, problem.encode())
        os._exit(0)
    os.close(slave)
    os.close(verdict_write)
    verdict = b""
    while True:
        chunk = os.read(verdict_read, 65536)
        if not chunk:
            break
        verdict += chunk
    os.close(verdict_read)
    os.waitpid(pid, 0)
    os.close(master)
    return verdict.decode()


def as_background_job():
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)


def as_foreground_job():
    os.setpgid(0, 0)
    os.tcsetpgrp(2, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)


def background(master, tty):
    process = subprocess.Popen(COMMAND + ["-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=tty, preexec_fn=as_background_job)
    reader, box = collect_output(process)
    Feeder(process.stdin)
    seen = bytearray()
    status = await_end(process.pid, master, seen)
    process.returncode = 0  # reaped above
    reader.join(5)
    read_available(master, seen, 0.1)
    if status != 0 or box["out"] != EXPECTED:
        return "status %r, output %r" % (status, box["out"])
    if seen:
        return "a background job wrote to the terminal: %r" % bytes(seen[-200:])
    return ""


def draw_in_flight(pid):
    """Whether a thread of the process holds SIGTTOU back as around a draw,
    or None where its threads' masks cannot be seen: under an emulator, which
    keeps the program's masks to itself, or once it has ended."""
    if len(COMMAND) > 1:
        return None
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/status" % (pid, task)) as status:
                for line in status:
                    if line.startswith("SigBlk:"):
                        held = int(line.split()[1], 16)
                        # A draw holds SIGTTOU alone; a thread that holds
                        # back nearly every signal for good (as a sanitizer's
                        # own does) holds SIGTTIN too, and draws nothing.
                        if (held >> (signal.SIGTTOU - 1) & 1
                                and not held >> (signal.SIGTTIN - 1) & 1):
                            return True
    except OSError:
        return None
    return False


def wait_until_no_draw_in_flight(pid, master, seen, seconds=20):
    """Reads the terminal until no thread of the process is in a draw; where
    that cannot be seen, for a while (a draw in flight is a write or two).
    False when one still is at the end of `seconds`, a hang limit only."""
    deadline = time.monotonic() + seconds
    while True:
        state = draw_in_flight(pid)
        if state is None:
            read_available(master, seen, 0.3)
            return True
        if not state:
            # What it wrote is in the terminal by now: all of it is taken.
            while select.select([master], [], [], 0)[0] and read_available(master, seen, 0.001):
                pass
            return True
        if time.monotonic() > deadline:
            return False
        read_available(master, seen, 0.005)


def moved(master, tty):
    process = subprocess.Popen(COMMAND + ["-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=tty, preexec_fn=as_foreground_job)
    reader, box = collect_output(process)
    feeder = Feeder(process.stdin, endless=True)
    seen = bytearray()
    if not wait_for(master, seen, DRAWN):
        os.kill(process.pid, signal.SIGKILL)
        feeder.stop()
        return "no line drawn in the foreground: %r" % bytes(seen)
    # As `bg` after Ctrl-Z leaves it, without the stop: the shell takes the
    # terminal back and shows its prompt.
    os.tcsetpgrp(tty, os.getpgrp())
    # A line being written as the terminal moved may still come: the program
    # holds the terminal's stops back from its look at the foreground until
    # its write is done, so once no thread of it holds them, none is on the
    # way.
    if not wait_until_no_draw_in_flight(process.pid, master, seen):
        os.kill(process.pid, signal.SIGKILL)
        feeder.stop()
        return "a thread held the terminal's stops back for 20 s after the move"
    mark = len(seen)
    os.write(tty, b"$ ")
    read_available(master, seen, 1.0)
    feeder.stop()
    status = await_end(process.pid, master, seen)
    process.returncode = 0
    reader.join(5)
    read_available(master, seen, 0.1)
    after = bytes(seen[mark:])
    if status != 0 or box["out"] != feeder.expected():
        return "status %r, output %r, terminal after the move %r" % (status, box["out"], after)
    if after != b"$ ":
        return "the job wrote to the terminal from the background: %r" % after
    return ""


def typed():
    problems = []
    for how in ["standard input", "its name"]:
        master, slave = os.openpty()
        command = COMMAND + (["-"] if how == "standard input" else [os.ttyname(slave)])
        process = subprocess.Popen(command, stdin=slave, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        reader, box = collect_output(process)
        seen = bytearray()
        for _ in range(WRITES):
            os.write(master, b"1\n" * 10)
            read_available(master, seen, PAUSE)
        os.write(master, b"\x04")  # the end of the input, at the start of a line
        status = await_end(process.pid, master, seen)
        process.returncode = 0
        reader.join(5)
        read_available(master, seen, 0.1)
        os.close(master)
        if status != 0 or box["out"] != b"%d\n" % (10 * WRITES):
            problems.append("%s: status %r, output %r" % (how, status, box["out"]))
        elif b"strcalc" in seen:
            problems.append("%s: a line drawn over the typing: %r" % (how, bytes(seen[-200:])))
    return "; ".join(problems)


# A long name with control bytes and three-byte characters, read as a FIFO.
NAME = "\x1b]0;title\x07" + "\u65e5\u672c" * 30 + "\x1b[31m.fifo"
SHOWN_END = b"\\x1b[31m.fifo"


def width():
    problems = []
    directory = tempfile.mkdtemp(prefix="strcalc-width-")
    path = os.path.join(directory, NAME)
    os.mkfifo(path)
    try:
        for columns in [0, 30, 60, 100]:
            most = (columns or 80) - 1
            master, slave = os.openpty()
            set_width(slave, columns)
            process = subprocess.Popen(COMMAND + [path], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=slave)
            os.close(slave)
            reader, box = collect_output(process)
            # Fed until the line has been drawn and drawn again (and shows the
            # name's end where it should), then the input ends.
            feeder = Feeder(lambda: open(path, "wb"), endless=True)
            seen = bytearray()
            wait_until(master, seen, lambda: seen.count(DRAWN) >= 2
                       and (columns < 60 or SHOWN_END in seen))
            feeder.stop()
            status = await_end(process.pid, master, seen)
            process.returncode = 0
            reader.join(5)
            read_available(master, seen, 0.1)
            os.close(master)
            where = "%d columns" % columns
            if status != 0 or box["out"] != feeder.expected():
                problems.append("%s: status %r, output %r" % (where, status, box["out"]))
                continue
            if DRAWN not in seen:
                problems.append("%s: no line drawn: %r" % (where, bytes(seen)))
                continue
            if re.search(rb"[\x00-\x07\x0b-\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]", seen):
                problems.append("%s: a control byte reached the terminal: %r" % (where, bytes(seen)))
            for piece in bytes(seen).split(b"\r"):
                if len(piece) > most:
                    problems.append("%s: %d bytes written in one row: %r" % (where, len(piece), piece))
                    break
                try:
                    piece.decode("utf-8")
                except UnicodeDecodeError:
                    problems.append("%s: a character cut: %r" % (where, piece))
                    break
            if columns >= 60 and SHOWN_END not in seen:
                problems.append("%s: the name's end is not shown: %r" % (where, bytes(seen[-300:])))
    finally:
        os.unlink(path)
        os.rmdir(directory)
    return "; ".join(problems)


def narrowed():
    """The terminal narrows while the line is shown: no row is written wider
    than the new width, the blanks of the erasing included."""
    master, slave = os.openpty()
    set_width(slave, 100)
    process = subprocess.Popen(COMMAND + ["-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=slave)
    reader, box = collect_output(process)
    feeder = Feeder(process.stdin, endless=True)
    seen = bytearray()
    if not wait_for(master, seen, b"/s"):
        os.kill(process.pid, signal.SIGKILL)
        feeder.stop()
        process.wait()
        os.close(master)
        return "no line drawn: %r" % bytes(seen)
    set_width(slave, 30)
    os.close(slave)
    mark = len(seen)
    # Fed until a line has been drawn after the narrowing and once more, then
    # the input ends.
    wait_until(master, seen, lambda: seen[mark:].count(b"\rstrcalc: ") >= 2)
    feeder.stop()
    status = await_end(process.pid, master, seen)
    process.returncode = 0
    reader.join(5)
    read_available(master, seen, 0.1)
    os.close(master)
    if status != 0 or box["out"] != feeder.expected():
        return "status %r, output %r" % (status, box["out"])
    rows = bytes(seen[mark:]).split(b"\r")
    if not any(row.startswith(b"strcalc: ") for row in rows[1:]):
        return "no line drawn after the terminal narrowed: %r" % bytes(seen[mark:])
    for row in rows[1:]:  # the first may end a row written at the old width
        if len(row) > 29:
            return "%d bytes written in a row of 30 columns: %r" % (len(row), row)
    return ""


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def ignoring_hangups():
    no_core()
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


def signals():
    problems = []
    for number in [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, None]:
        name = signal.Signals(number).name if number else "SIGHUP ignored"
        master, slave = os.openpty()
        process = subprocess.Popen(COMMAND + ["-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=slave,
                                   preexec_fn=no_core if number else ignoring_hangups)
        os.close(slave)
        reader, box = collect_output(process)
        feeder = Feeder(process.stdin, endless=True)
        seen = bytearray()
        if not wait_for(master, seen, DRAWN):
            os.kill(process.pid, signal.SIGKILL)
            feeder.stop()
            process.wait()
            os.close(master)
            problems.append("%s: no line drawn: %r" % (name, bytes(seen)))
            continue
        os.kill(process.pid, number or signal.SIGHUP)
        if number is None:
            read_available(master, seen, 0.5)
            feeder.stop()
        status = await_end(process.pid, master, seen)
        process.returncode = 0
        feeder.stop()
        reader.join(5)
        read_available(master, seen, 0.1)
        os.close(master)
        shown = bytes(seen[-200:])
        if number is None:
            if status != 0 or box["out"] != feeder.expected():
                problems.append("%s: status %r, output %r" % (name, status, box["out"]))
            continue
        if not (isinstance(status, int) and os.WIFSIGNALED(status)
                and os.WTERMSIG(status) == number):
            problems.append("%s: not ended by the signal: %r" % (name, status))
        # qemu-user, running a build for another processor, says so itself
        # when the program ends by a signal that dumps core.
        ending = re.sub(rb"qemu: uncaught target signal [^\n]*\n$", b"", bytes(seen))
        if re.search(rb"\r +\r$", ending) is None:
            problems.append("%s: the line is left on the terminal: %r" % (name, shown))
    return "; ".join(problems)


def main():
    cases = [
        ("background", lambda: in_session(background)),
        ("moved", lambda: in_session(moved)),
        ("typed", typed),
        ("width", width),
        ("narrowed", narrowed),
        ("signals", signals),
    ]
    chosen = os.environ.get("STRCALC_TERMINAL_CASES")
    failed = 0
    for name, case in cases:
        if chosen and name not in chosen.split(","):
            continue
        problem = case()
        print("%s: %s" % (name, "FAILED: " + problem if problem else "ok"))
        failed += bool(problem)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
