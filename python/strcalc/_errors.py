"""The exceptions of strcalc's sums.

Each carries where the failing piece starts and the file it is in, and
pickles whole, so an error raised in another process (a Dask worker) arrives
as the same class with the same attributes.
"""

__all__ = ["Error", "InvalidInteger", "Overflow"]


class Error(Exception):
    """A text that does not sum: a piece that is not an integer, or a step
    that leaves the signed 64-bit range.

    str(e) is the calculator's message; e.kind is "ValueError" or
    "OverflowError"; e.offset (bytes before the failing piece, from 0),
    e.line and e.column (from 1, the column counted in bytes) say where the
    failing piece starts, and e.filename names the file; each is None where
    it is not known. An error of strcalc.sum_fields also has e.record (from
    1, a header counted) and e.field (from 1; None for a short record).
    """

    kind = None

    def __init__(self, message, offset=None, line=None, column=None, filename=None,
                 record=None, field=None):
        super().__init__(message)
        self.offset = offset
        self.line = line
        self.column = column
        self.filename = filename
        self.record = record
        self.field = field

    def __str__(self):
        return self.args[0]

    def __reduce__(self):
        return (type(self), (self.args[0], self.offset, self.line, self.column, self.filename,
                             self.record, self.field))

    def __repr__(self):
        return (f"{type(self).__name__}({self.args[0]!r}, offset={self.offset!r}, "
                f"line={self.line!r}, column={self.column!r}, filename={self.filename!r})")

    def _with_filename(self, filename):
        """The same error, in the file `filename`."""
        return type(self)(self.args[0], self.offset, self.line, self.column, filename,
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


def _from_library(kind, message, offset, line, column, filename):
    """The exception for an error of the library: its message's bytes are
    shown as text, those that are not UTF-8 backslash-escaped."""
    return _CLASSES[kind](message.decode("utf-8", "backslashreplace"), offset, line, column,
                          filename)
