"""python -m strcalc [OPTION]... OPERAND...: the program strcalc, in Python.

Sums each operand (a file, "-" for standard input, or a text given with -e)
and prints one line per operand, its sum; with no argument at all, the
results of the seven fixed texts. The same options, output, messages and
exit statuses as the program, with the package's own sums: the first
operand that fails ends the run with one line on standard error,
"strcalc: data.txt:3:4: invalid integer: 4x", status 1; a wrong command line
is status 2.
"""

import errno
import os
import signal
import sys

import strcalc
from strcalc import _main_fields
from strcalc import _strcalc

# The exit statuses.
_FAILED = 1
_USAGE = 2

# The signed 64-bit range, which the total keeps to.
_MAX = 2**63 - 1
_MIN = -2**63

# The largest thread count that -j takes.
_MAX_THREADS = 1024

# The names that stand for the operands without a file name in messages.
_STANDARD_INPUT = "(standard input)"
_TEXT = "-e"

_LONG_OPTIONS = [("text", True), ("threads", True), ("total", False), ("trace", False),
                 ("help", False), ("version", False)] + _main_fields.LONG_OPTIONS

# The seven fixed texts of the run without arguments.
_SEVEN = ["", "1", "1,2", "1\n2", "1\n3", "1\n4", "1\n5"]

_VERSION = """\
strcalc {version}
{path}
Copyright (c) 2026 The strcalc developers
License MIT: <https://opensource.org/licenses/MIT>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
"""

_HELP = """\
Usage: {program} [OPTION]... OPERAND...
  or:  {program} -f LIST [OPTION]... OPERAND...
Sum the integers in each OPERAND and print one line per operand: its sum in
decimal. Integers are separated by commas or line feeds; an empty piece is 0;
every other piece is an optional sign, a digit, then digits and underscores;
every step of the sum is checked against the signed 64-bit range.
With no operand and no option, print the seven results of the fixed texts.

An OPERAND is a FILE, '-' for standard input, or a text given with -e.

  -e, --text=TEXT     sum TEXT itself, as an operand in its place
  -j, --threads=N     sum a regular file on N threads (1 to 1024; default:
                        the processors this process may use)
      --total         print a last line with the sum of all operands, each
                        step of it checked as well
      --trace         report an operand's error with Python's traceback, not
                        in one line

Field mode, for CSV and TSV: sum the selected fields of each record, exactly,
in decimal (a value is [+-]digits[.digits]; an empty field is 0):
  -f, --fields=LIST   sum the fields of LIST: numbers from 1 and ranges, as
                        in 3, 2,4 or 2-4, or names with -H; printed in the
                        order named, separated by the delimiter
  -d, --delimiter=C   fields are separated by the byte C (default ',')
      --tsv           fields are separated by tabs
  -H, --header        each operand's first record names its fields; their
                        names are printed first, once
      --na=TEXT       TEXT in a field counts as empty (may be repeated)
      --decimal-comma  values are written 12,50 (needs another delimiter)
      --thousands=C   values may group their digits by three with C

  -h, --help          display this help and exit
      --version       output version information and exit
      --              end the options: every later argument is an operand

The first operand that fails ends the run: one line on standard error says
where its failing piece starts and why, 'strcalc: NAME:LINE:COLUMN: MESSAGE'
('strcalc: NAME: REASON' for a file that cannot be read); lines of earlier
operands stay on standard output. Bytes that would not show are escaped.

Exit status:
 0  every operand summed and its line written
 1  an operand failed (ValueError, OverflowError, IOError)
 2  the command line is wrong

Examples:
  {program} numbers.txt       the sum of the integers in numbers.txt
  {program} -e 1,2 -e 3,4     3, then 7
  {program} --total jan.txt feb.txt   each file's sum, then both together
  cut -d' ' -f3 log | {program} -  the sum of the third fields of log
"""


class _UsageError(Exception):
    """A wrong command line: the first line of its message."""


class _Stop(Exception):
    """The run ends: --help or --version, once the arguments before are read."""


def _program():
    """How this was run, for the usage and the pointer to it."""
    return f"{os.path.basename(sys.executable) or 'python3'} -m strcalc"


def _shown(text):
    """An argument, a name or a message as messages show them: escaped."""
    data = text if isinstance(text, bytes) else os.fsencode(text)
    return _strcalc._escaped(data)


def _thread_count(text):
    """A thread count: decimal digits only, 1 to 1024; None otherwise."""
    if not text or len(text) > 4 or any(c not in "0123456789" for c in text):
        return None
    value = int(text)
    return value if 1 <= value <= _MAX_THREADS else None


class _CommandLine:
    """What the arguments ask for."""

    def __init__(self):
        self.operands = []  # (kind, value) in order: "file", "stdin" or "text"
        self.threads = None  # None: not given
        self.total = False
        self.trace = False
        self.fields = _main_fields.FieldMode()


def parse(args):
    """The _CommandLine of the arguments after the program's name; raises
    _Stop for --help and --version, _UsageError for the first problem."""
    args = list(args)  # the letters bundled after -H are put back in it
    line = _CommandLine()
    operands = line.operands
    ended = False
    at = 0

    def take(attached):
        nonlocal at
        if attached is not None:
            return attached
        if at < len(args):
            at += 1
            return args[at - 1]
        return None

    def apply(name, value, spelled):
        if name == "text":
            operands.append(("text", value))
        elif name == "threads":
            line.threads = _thread_count(value)
            if line.threads is None:
                raise _UsageError(f"invalid number of threads: '{value}' ({spelled} takes 1 to "
                                  f"{_MAX_THREADS})")
        elif name in ("total", "trace"):
            setattr(line, name, True)
        elif name in ("help", "version"):
            raise _Stop(name)
        else:
            _main_fields.apply(line.fields, name, value, spelled, _UsageError)

    while at < len(args):
        arg = args[at]
        at += 1
        if ended or arg == "-" or not arg.startswith("-"):
            operands.append(("stdin" if arg == "-" else "file", arg))
        elif arg == "--":
            ended = True
        elif arg.startswith("--"):
            body = arg[2:]
            name, equals, attached = body.partition("=")
            attached = attached if equals else None
            exact = [option for option in _LONG_OPTIONS if option[0] == name]
            found = exact or [option for option in _LONG_OPTIONS
                              if name and option[0].startswith(name)]
            if not found:
                raise _UsageError(f"unrecognized option '--{body}'")
            if len(found) > 1:
                raise _UsageError(f"option '--{name}' is ambiguous; possibilities:" +
                                  "".join(f" '--{option[0]}'" for option in found))
            (option, takes_argument), = found
            spelled = "--" + option
            if not takes_argument:
                if attached is not None:
                    raise _UsageError(f"option '{spelled}' doesn't allow an argument")
                apply(option, None, spelled)
                continue
            value = take(attached)
            if value is None:
                raise _UsageError(f"option '{spelled}' requires an argument")
            apply(option, value, spelled)
        else:
            letter = arg[1]
            if letter == "h":
                raise _Stop("help")  # where it stands, as --help
            if letter == "H":
                # No argument: the letters after it are options too.
                apply("header", None, "-H")
                if len(arg) > 2:
                    args.insert(at, "-" + arg[2:])
                continue
            if letter in "fd":
                value = take(arg[2:] or None)
                if value is None:
                    raise _UsageError(f"option requires an argument -- '{letter}'")
                apply("fields" if letter == "f" else "delimiter", value, "-" + letter)
                continue
            if letter not in "ej":
                raise _UsageError(f"invalid option -- '{letter}'")
            value = take(arg[2:] or None)
            if value is None:
                raise _UsageError(f"option requires an argument -- '{letter}'")
            apply("text" if letter == "e" else "threads", value, "-" + letter)
    if not operands:
        raise _UsageError("missing operand")
    _main_fields.check(line.fields, _UsageError)
    return line


def _sum_standard_input():
    if sys.stdin is None:  # started with standard input closed
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    return strcalc.sum_file(sys.stdin.buffer)


def _sum(kind, value, threads):
    """The sum of one operand; raises strcalc.Error naming it, or OSError."""
    if kind == "text":
        name, call = _TEXT, lambda: strcalc.add(os.fsencode(value))
    elif kind == "stdin":
        name, call = _STANDARD_INPUT, _sum_standard_input
    else:
        name, call = value, lambda: strcalc.sum_file(value, threads=threads)
    try:
        return call()
    except strcalc.Error as error:
        raise error._with_filename(name) from None
    except OSError as error:
        if kind != "file":
            error.filename = name
        raise


def _blank_note(error):
    """The note after a piece whose blank ends would not show (U+0020, the
    one blank that escaping leaves as it is), or ""."""
    prefix = "invalid integer: "
    if not isinstance(error, strcalc.InvalidInteger) or not error.msg.startswith(prefix):
        return ""
    piece = error.msg[len(prefix):]
    cut = error.length is None or error.length > 64
    if cut:
        piece = piece[:-3]  # "..." shows its last blank
    if not piece:
        return ""
    if not piece.strip(" "):
        return " (only blanks)"
    starts = piece.startswith(" ")
    ends = not cut and piece.endswith(" ")
    if starts and ends:
        return " (starts and ends with a blank)"
    if starts:
        return " (starts with a blank)"
    return " (ends with a blank)" if ends else ""


def _write(text):
    """One line on standard output, at once; a line that cannot be written
    is the run's end."""
    if sys.stdout is None:  # started with standard output closed
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    out = sys.stdout.buffer
    out.write(text.encode())
    out.flush()


def _fail(message, status):
    sys.stderr.write(f"strcalc: {message}\n")
    sys.stderr.flush()
    return status


def main(args=None):
    """Runs the command line `args` (sys.argv[1:] by default); returns the
    exit status."""
    args = sys.argv[1:] if args is None else args
    try:
        if not args:
            # A value is computed before its line is written.
            for text in _SEVEN:
                _write(f"result:{strcalc.add(text)}\n")
            return 0
        try:
            line = parse(args)
        except _UsageError as problem:
            return _fail(f"{_shown(str(problem))}\nTry '{_program()} --help' for more "
                         "information.", _USAGE)
        except _Stop as stop:
            if str(stop) == "help":
                _write(_HELP.format(program=_program()))
            else:
                _write(_VERSION.format(version=strcalc.__version__, path=_strcalc._sum_path()))
            return 0
        if line.fields.on:
            return _main_fields.run(
                line, lambda text: _write(text + "\n"), _fail, _shown,
                lambda problem: _fail(f"{_shown(problem)}\nTry '{_program()} --help' for more "
                                      "information.", _USAGE))
        return _sum_operands(line)
    except OSError as error:
        # Standard output that cannot be written (a full device); what is
        # still buffered goes nowhere.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except (AttributeError, OSError, ValueError):
            pass
        return _fail(f"standard output: write error: {error.strerror}", _FAILED)


def _sum_operands(line):
    # The total is a left-to-right fold over the operands' sums, each
    # partial sum checked as the sums check theirs: the first that leaves
    # the range ends the run at that operand.
    total = 0
    for kind, value in line.operands:
        try:
            try:
                value_sum = _sum(kind, value, line.threads)
            except OSError as error:
                if line.trace:
                    raise
                # Standard input is open already: what fails is a read.
                doing = "read error: " if kind == "stdin" else ""
                return _fail(f"{_shown(error.filename)}: {doing}{error.strerror}", _FAILED)
            _write(f"{value_sum}\n")
            total += value_sum
            if line.total and not _MIN <= total <= _MAX:
                name = {"text": _TEXT, "stdin": _STANDARD_INPUT}.get(kind, value)
                raise strcalc.Overflow(f"{_shown(name)}: over- or underflow of the total")
        except strcalc.Error as error:
            if line.trace:
                raise
            return _fail(str(error) + _blank_note(error), _FAILED)
    if line.total:
        _write(f"{total}\n")
    return 0


if __name__ == "__main__":
    # A write to a closed pipe ends the run as the signal does, as the
    # program's does (Python itself ignores SIGPIPE).
    if hasattr(signal, "SIGPIPE"):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
