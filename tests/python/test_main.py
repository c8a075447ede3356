"""python -m strcalc, in real processes, beside the program itself (the
build's strcalc): the same output, statuses and messages, byte for byte,
for the same command lines."""

import os
import signal
import subprocess
import sys

import pytest

BUILD = os.environ.get("STRCALC_BUILD_DIR", "")
PROGRAM = os.path.join(BUILD, "strcalc")
# The one line that differs: the pointer to the help names how it was run.
POINTER = b"Try 'strcalc --help' for more information.\n"
OWN_POINTER = f"Try '{os.path.basename(sys.executable)} -m strcalc --help' for more " \
    "information.\n"


def run_module(args, cwd, stdin=b""):
    return subprocess.run([sys.executable, "-m", "strcalc", *args], input=stdin, cwd=cwd,
                          capture_output=True)


def run_program(args, cwd, stdin=b""):
    return subprocess.run([PROGRAM, *args], input=stdin, cwd=cwd, capture_output=True)


@pytest.fixture
def files(tmp_path):
    (tmp_path / "numbers.txt").write_bytes(b"1,2\n3\n" * 1000)
    (tmp_path / "data.txt").write_bytes(b"10\n20\n30,4x,5\n")
    (tmp_path / "over.txt").write_bytes(b"9223372036854775807\n1\n")
    (tmp_path / "crlf.txt").write_bytes(b"1\r\n2\r\n")
    (tmp_path / "bad\x1b[31mname.txt").write_bytes(b"1\n\xff")
    return tmp_path


# Command lines whose outcome is a sum, a usage error, the version or the
# seven lines: the program's own bytes are the reference.
LIKE_THE_PROGRAM = [
    [], ["numbers.txt"], ["numbers.txt", "-j", "3", "-e", "1,2", "--text=-5", "--", "-"],
    ["-e1", "-j1", "-e", "", "--thr", "2", "numbers.txt"], ["-", "-"], ["-e", "9,-9"],
    ["--version"], ["-e", "1", "--vers"], ["--x"], ["--text"], ["--help=2"],
    ["-q"], ["-\u00e9"], ["-e"], ["-j"], ["-j0", "x"], ["-j", "1025", "x"], ["--threads=+1", "x"],
    ["-j", "\u0661", "x"], [], ["-j", "2"], ["--bogus", "--help"], ["--unknown\x1b[2J"],
]


@pytest.mark.skipif(not os.path.isfile(PROGRAM), reason="the program is not built here")
@pytest.mark.parametrize("args", LIKE_THE_PROGRAM)
def test_like_the_program(args, files):
    stdin = b"4,5\n6"
    module = run_module(args, files, stdin)
    program = run_program(args, files, stdin)
    assert (module.returncode, module.stdout) == (program.returncode, program.stdout)
    assert module.stderr == program.stderr.replace(POINTER, OWN_POINTER.encode())


# An operand that fails: the lines before it, then one line on standard
# error, status 1.
FAILURES = [
    (["-e", "1,2", "data.txt", "numbers.txt"], b"3\n",
     "strcalc: data.txt:3:4: invalid integer: 4x\n"),
    (["over.txt"], b"", "strcalc: over.txt:2:1: over- or underflow\n"),
    (["nope.txt"], b"", "strcalc: nope.txt: No such file or directory\n"),
    (["."], b"", "strcalc: .: Is a directory\n"),
    (["crlf.txt"], b"", "strcalc: crlf.txt:1:1: invalid integer: 1\\r\n"),
    (["-e", "1,\x1b[2J"], b"", "strcalc: -e:1:3: invalid integer: \\x1b[2J\n"),
    (["bad\x1b[31mname.txt"], b"", "strcalc: bad\\x1b[31mname.txt:2:1: invalid integer: \\xff\n"),
    (["-e", "7", "-"], b"7\n", "strcalc: (standard input):1:1: invalid integer: x" + "y" * 63 +
     "...\n"),
    # A blank at an end of the piece, which would not show, is said.
    (["-e", "1, 2"], b"", "strcalc: -e:1:3: invalid integer:  2 (starts with a blank)\n"),
    (["-e", "1 ,2"], b"", "strcalc: -e:1:1: invalid integer: 1  (ends with a blank)\n"),
    (["-e", " 1 "], b"", "strcalc: -e:1:1: invalid integer:  1  (starts and ends with a blank)\n"),
    (["-e", "   "], b"", "strcalc: -e:1:1: invalid integer:     (only blanks)\n"),
    (["-e", "x" + " " * 70], b"", "strcalc: -e:1:1: invalid integer: x" + " " * 63 + "...\n"),
    # The total: each operand's line, then the sum of them all, every
    # partial sum checked; the operand at which it leaves the range is named.
    (["--total", "-e", "9223372036854775807", "-e", "1", "-e", "-5"], b"9223372036854775807\n1\n",
     "strcalc: -e: over- or underflow of the total\n"),
]


@pytest.mark.parametrize("args, out, err", FAILURES)
def test_an_operand_that_fails(args, out, err, files):
    module = run_module(args, files, stdin=b"x" + b"y" * 100)
    assert (module.returncode, module.stdout, module.stderr.decode()) == (1, out, err)


def test_total(files):
    module = run_module(["-e", "1,2", "numbers.txt", "--tot", "-", "-e", "-9223372036854775808"],
                        files, stdin=b"5")
    assert (module.returncode, module.stdout, module.stderr) == \
        (0, b"3\n6000\n5\n-9223372036854775808\n-9223372036854769800\n", b"")
    assert run_module(["--total", "-e", ""], files).stdout == b"0\n0\n"


def test_ambiguous_options_name_every_possibility(files):
    module = run_module(["--t=1", "x"], files)
    assert (module.returncode, module.stdout) == (2, b"")
    assert module.stderr.decode() == "strcalc: option '--t' is ambiguous; possibilities: " \
        "'--text' '--threads' '--total' '--trace' '--tsv' '--thousands'\n" + OWN_POINTER


def test_trace_shows_the_traceback(files):
    module = run_module(["--trace", "data.txt"], files)
    assert module.returncode == 1
    assert module.stderr.startswith(b"Traceback (most recent call last):\n")
    assert module.stderr.endswith(
        b"strcalc.InvalidInteger: data.txt:3:4: invalid integer: 4x\n")


def test_help(files):
    for args in (["-e", "1", "--hel"], ["-h"], ["-hj"], ["-e", "1", "-h", "--bogus"]):
        module = run_module(args, files)
        assert module.returncode == 0 and module.stderr == b""
        assert module.stdout.startswith(f"Usage: {os.path.basename(sys.executable)} -m strcalc "
                                        "[OPTION]... OPERAND...\n".encode())


def test_streams_that_cannot_be_used(files):
    with open("/dev/full", "wb") as full:
        module = subprocess.run([sys.executable, "-m", "strcalc", "-e", "1"], stdout=full,
                                stderr=subprocess.PIPE, cwd=files)
    assert (module.returncode, module.stderr) == \
        (1, b"strcalc: standard output: write error: No space left on device\n")
    closed = subprocess.run(["sh", "-c", 'exec "$0" -m strcalc -e 1 >&-', sys.executable],
                            stderr=subprocess.PIPE, cwd=files)
    assert (closed.returncode, closed.stderr) == \
        (1, b"strcalc: standard output: write error: Bad file descriptor\n")
    closed = subprocess.run(["sh", "-c", 'exec "$0" -m strcalc -e 1 - <&-', sys.executable],
                            capture_output=True, cwd=files)
    assert (closed.returncode, closed.stdout, closed.stderr) == \
        (1, b"1\n", b"strcalc: (standard input): read error: Bad file descriptor\n")
    # A reader that goes away ends the run as the signal does.
    child = subprocess.Popen([sys.executable, "-m", "strcalc"] + ["numbers.txt"] * 10000,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=files)
    child.stdout.read(4)
    child.stdout.close()
    assert child.wait(timeout=60) == -signal.SIGPIPE
    assert child.stderr.read() == b""


# Pieces whose bytes a message must show escaped or as they are: controls
# (no NUL, which no argument holds),
# bytes that are not UTF-8, characters that show as nothing (a BOM, a
# no-break space, a zero-width space, a line separator, a private-use
# character), a character cut at the 64th byte.
PIECES = [b"1\x1b[31m", b"\r\x7f\t\\", b"\xff\xfe\xc0\xaf", b"\xef\xbb\xbf1", b"1\xc2\xa0",
          b"\xe2\x80\x8b2", b"3\xe2\x80\xa8", b"\xee\x80\x80", b"\xc2\x85", "\u00e9".encode() * 40,
          "\u65e5\u672c".encode(), b"a" * 63 + "\u00e9".encode()]


@pytest.mark.skipif(not os.path.isfile(PROGRAM), reason="the program is not built here")
def test_every_entry_point_escapes_as_the_program_does(tmp_path):
    import strcalc
    for piece in PIECES:
        program = run_program(["-e", b"1," + piece], tmp_path)
        assert program.returncode == 1
        # The program's message, in whichever form it ends with it.
        line = program.stderr.decode().rstrip("\n").split("\n")[-1]
        shown = line[line.index("-e:1:3: ") + len("-e:1:3: "):].removesuffix(" [ValueError]")
        with pytest.raises(strcalc.InvalidInteger) as raised:
            strcalc.add(b"1," + piece)
        assert raised.value.msg == shown, piece
        module = run_module(["-e", os.fsdecode(b"1," + piece)], tmp_path)
        assert module.stderr.decode() == f"strcalc: -e:1:3: {shown}\n", piece
