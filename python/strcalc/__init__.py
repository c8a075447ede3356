"""Exact, overflow-checked sums of integer texts.

The integers are separated by commas or line feeds; an empty piece counts as
0; every other piece is an optional sign, a digit, then digits and
underscores; the pieces, the sum and every partial sum of the left-to-right
sum must fit in a signed 64-bit integer. Anything else raises, saying where.

    >>> import strcalc
    >>> strcalc.add("1,2\\n3")
    6
    >>> strcalc.sum_file("numbers.txt")       # on every processor
    >>> strcalc.add("9223372036854775807,1")
    Traceback (most recent call last):
    strcalc.Overflow: over- or underflow

strcalc.sum_fields sums the fields of CSV and TSV texts and files, exactly
in decimal:

    >>> strcalc.sum_fields("orders.csv", ["price", "qty"], header=True)
    {'price': Decimal('112.75'), 'qty': 13}

strcalc.dask sums files on a Dask cluster.
"""

import operator as _operator
import os as _os

from strcalc._errors import Error, InvalidInteger, Overflow
from strcalc._fields import sum_fields
from strcalc import _strcalc

__all__ = ["add", "sum_file", "sum_fields", "StreamSum", "Summary", "summarize", "combine",
           "Error", "InvalidInteger", "Overflow"]
__version__ = "1.0.0"

StreamSum = _strcalc.StreamSum
Summary = _strcalc.Summary
Summary.__module__ = "strcalc"
StreamSum.__module__ = "strcalc"


def _summary_from_bytes(data):
    return Summary.from_bytes(data)


# A Summary pickles, with every protocol, as its versioned bytes.
Summary.__reduce__ = lambda self: (_summary_from_bytes, (self.to_bytes(),))


def summarize(data, offset=0):
    """The Summary of one byte range of a text: `data` (str as UTF-8, or
    bytes-like), which starts `offset` bytes into the text. Ranges may be cut
    anywhere. A Summary is small whatever the range's size, compares with
    ==, and pickles (as its versioned bytes, Summary.to_bytes(); back with
    Summary.from_bytes)."""
    return _strcalc.summarize(data, offset)


def combine(summaries, reread=None):
    """The sum of a text from the Summaries of its ranges, in order (the
    first at offset 0, each next where the one before ends): exactly what
    add gives on the whole text, or its error. Where the failing piece's
    place depends on the sum coming into its range, reread(offset, length)
    is called (once at most) for those bytes again, to find it; without it,
    the error's offset, line and column are None. Summaries that are not
    consecutive raise ValueError."""
    return _strcalc.combine(summaries, reread)


def add(text):
    """The sum of `text`: a str (summed as its UTF-8 bytes) or any bytes-like
    object. Raises InvalidInteger or Overflow."""
    return _strcalc.add(text)


def sum_file(path, threads=None):
    """The sum of the file at `path` (str, bytes or path-like).

    A regular file is read at offsets on `threads` threads (None: the
    processors this process may use); a file whose size reads as 0 and any
    other file (a pipe, a device) in order. Raises InvalidInteger or Overflow
    with the file's name, or an OSError (FileNotFoundError,
    IsADirectoryError, PermissionError, ...) for a file that cannot be read.
    """
    name = _os.fspath(path)
    if threads is None:
        count = 0
    else:
        if isinstance(threads, bool):
            raise TypeError("threads must be an int or None, not bool")
        count = _operator.index(threads)
        if count < 1:
            raise ValueError(f"threads must be 1 or more, not {count}")
        count = min(count, 1024)
    return _strcalc.sum_file(_os.fsencode(name), count, name)
