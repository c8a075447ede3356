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

import errno as _errno
import io as _io
import operator as _operator
import os as _os

from strcalc._errors import Error, InvalidInteger, Overflow
from strcalc._fields import sum_fields
from strcalc._fields import thread_count as _thread_count
from strcalc import _strcalc

__all__ = ["add", "sum_file", "sum_fields", "StreamSum", "Summary", "summarize", "combine",
           "Error", "InvalidInteger", "Overflow"]
__version__ = "1.0.0"

StreamSum = _strcalc.StreamSum
Summary = _strcalc.Summary
Summary.__module__ = "strcalc"
StreamSum.__module__ = "strcalc"


def _summary_from_bytes(data):
    """The Summary of the bytes that pickled it."""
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
    object. Raises InvalidInteger or Overflow; its offset and length say
    where the whole failing piece lies in `text`."""
    return _strcalc.add(text)


def sum_file(file, threads=None):
    """The sum of a file: `file` is its name (str, bytes or path-like) or a
    binary file object open for reading (open(name, "rb"), io.BytesIO,
    sys.stdin.buffer).

    A named regular file is read at offsets on `threads` threads (None: the
    processors this process may use); a file whose size reads as 0 and any
    other file (a pipe, a device) in order. A file object is read in order,
    from where it stands to its end, and `threads` is not used. Raises
    InvalidInteger or Overflow with the file's name (a file object's `name`,
    when it has one), or an OSError (FileNotFoundError, IsADirectoryError,
    PermissionError, ...) for a file that cannot be read.
    """
    count = _thread_count(threads)
    if hasattr(file, "read") and not isinstance(file, (str, bytes, _os.PathLike)):
        return _sum_file_object(file)
    name = _os.fspath(file)
    encoded = _os.fsencode(name)
    if b"\0" in encoded:
        # As open() refuses it: the system would read the name only up to it.
        raise ValueError("embedded null byte")
    return _strcalc.sum_file(encoded, count, name)


# What a file object is asked for at a time.
_FILE_OBJECT_BLOCK = 1 << 20


def _sum_file_object(file):
    """The sum of what `file` holds from where it stands, read in order."""
    if isinstance(file, _io.TextIOBase):
        raise TypeError("sum_file takes a binary file (opened with \"rb\"), not a text file")
    name = getattr(file, "name", None)
    if not isinstance(name, (str, bytes)):
        name = None
    # read1 gives what has arrived (a pipe, a terminal) without waiting for
    # a whole block, so that a bad piece ends the sum as soon as it comes.
    read = getattr(file, "read1", None) or file.read
    total = StreamSum()
    while True:
        part = read(_FILE_OBJECT_BLOCK)
        if part is None:
            raise BlockingIOError(_errno.EAGAIN, "sum_file takes a blocking file: this one "
                                  "has no data now", name)
        if not isinstance(part, (bytes, bytearray, memoryview)):
            raise TypeError(f"sum_file takes a binary file: its read gave "
                            f"{type(part).__name__}, not bytes")
        if not part or not total.feed(part):
            break
    try:
        return total.finish()
    except Error as error:
        if name is None:
            raise
        raise error._with_filename(name) from None
