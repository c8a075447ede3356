"""The exceptions of strcalc's sums.

Each carries where the failing piece starts and the file it is in, and
pickles whole, so an error raised in another process (a Dask worker) arrives
as the same class with the same attributes.
"""

import os as _os

__all__ = ["Error", "InvalidInteger", "Overflow"]


class Error(Exception):
    """A text that does not sum: a piece that is not an integer, or a step
    that leaves the signed 64-bit range.

    str(e) says where, then what: "data.txt:3:4: invalid integer: 4x" (the
    file, the line and the column), "line 3, column 4: ..." for a text that
    is not a file's, the message alone where the place is not known.
    e.msg is the calculator's message alone, its piece cut to the first 64
    bytes ("..." after a longer one) and escaped as the program shows it;
    e.kind is "ValueError" or "OverflowError"; e.offset (bytes before the
    failing piece, from 0), e.line and e.column (from 1, the column counted
    in bytes) say where the failing piece starts, e.length how many bytes
    it has (so text[e.offset:e.offset + e.length] is the whole piece), and
    e.filename names the file; each is None where it is not known. An
    error of strcalc.sum_fields also has e.record (from 1, a header counted)
    and e.field (from 1; None for a record with too few fields).
    """

    kind = None

    def __init__(self, message, offset=None, line=None, column=None, filename=None,
                 length=None, record=None, field=None):
        """An error with the calculator's message `message`, at `offset`,
        `line` and `column`, in the file `filename`, its piece `length`
        bytes long; of a field sum, at `record` and `field`."""
        super().__init__(message)
        self.msg = message
        self.offset = offset
        self.line = line
        self.column = column
        self.filename = filename
        self.length = length
        self.record = record
        self.field = field

    def __str__(self):
        """Where, then the message."""
        where = []
        if self.filename is not None:
            where.append(_shown_name(self.filename))
            if self.line is not None:
                where.append(f"{self.line}:{self.column}")
        elif self.line is not None:
            where.append(f"line {self.line}, column {self.column}")
        return ":".join(where + [" " + self.msg]) if where else self.msg

    def __reduce__(self):
        """Pickled as its class and attributes."""
        return (type(self), (self.msg, self.offset, self.line, self.column, self.filename,
                             self.length, self.record, self.field))

    def __repr__(self):
        """The class and every attribute."""
        return (f"{type(self).__name__}({self.msg!r}, offset={self.offset!r}, "
                f"line={self.line!r}, column={self.column!r}, filename={self.filename!r}, "
                f"length={self.length!r})")

    def _with_filename(self, filename):
        """The same error, in the file `filename`."""
        return type(self)(self.msg, self.offset, self.line, self.column, filename, self.length,
                          self.record, self.field)


class InvalidInteger(Error, ValueError):
    """A piece that is not an integer text: "invalid integer: " and the piece."""

    kind = "ValueError"


class Overflow(Error, OverflowError):
    """A piece, the sum or a partial sum outside the signed 64-bit range."""

    kind = "OverflowError"


# Shown as the package's own names in tracebacks; pickled by where they live.
for _cls in (Error, InvalidInteger, Overflow):
    _cls.__module__ = "strcalc"

_CLASSES = {"ValueError": InvalidInteger, "OverflowError": Overflow}


def _shown_name(name):
    """A file's name as messages show it: its bytes (as the system has them),
    escaped as the program escapes them."""
    from strcalc import _strcalc

    if not isinstance(name, bytes):
        try:
            name = _os.fsencode(name)
        except (TypeError, UnicodeError):
            name = str(name).encode("utf-8", "surrogatepass")
    return _strcalc._escaped(name)


def _from_library(kind, message, offset, line, column, filename, length):
    """The exception for an error of the library; its message comes escaped."""
    return _CLASSES[kind](message, offset, line, column, filename, length)
