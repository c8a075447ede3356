"""Exact sums of the fields of CSV and TSV texts and files: strcalc.sum_fields,
and what strcalc.dask.sum_fields shares with it."""

import decimal as _decimal
import operator as _operator
import os as _os
import stat as _stat

from strcalc import _strcalc
from strcalc._errors import _CLASSES

__all__ = ["sum_fields"]

# Units of at most 38 digits at a scale of at most 38: exact at this precision.
_CONTEXT = _decimal.Context(prec=80)
# A header is looked for in reads of this size, then twice as much, and so on.
_HEADER_READ = 64 << 10


def _field_summary_from_bytes(data):
    return _strcalc.FieldSummary.from_bytes(data)


# A field summary pickles, with every protocol, as its versioned bytes, so
# that Dask moves it between processes.
_strcalc.FieldSummary.__reduce__ = lambda self: (_field_summary_from_bytes, (self.to_bytes(),))
_strcalc.FieldSummary.__module__ = "strcalc"


def _one_byte(text, what):
    if isinstance(text, str):
        data = text.encode("utf-8")
    elif isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    else:
        raise TypeError(f"{what} must be a str or bytes, not {type(text).__name__}")
    if len(data) != 1:
        raise ValueError(f"{what} must be a single byte, not {text!r}")
    return data


def _as_bytes(text, what):
    if isinstance(text, str):
        return text.encode("utf-8")
    if isinstance(text, (bytes, bytearray)):
        return bytes(text)
    raise TypeError(f"{what} must be str or bytes, not {type(text).__name__}")


class Selection:
    """The fields asked for, as given, and how they read: the options in the
    form the compiled module takes, the header's names resolved."""

    def __init__(self, fields, delimiter, header, na, decimal_comma, thousands):
        if isinstance(fields, (str, bytes, int)):
            fields = [fields]
        self.keys = list(fields)
        if not self.keys:
            raise ValueError("no fields to sum: give at least one field number or name")
        self.items = []
        for key in self.keys:
            if isinstance(key, bool):
                raise TypeError("a field is a number from 1 or a name, not a bool")
            if isinstance(key, (str, bytes)):
                if not header:
                    raise ValueError(f"the field name {key!r} needs header=True")
                self.items.append(_as_bytes(key, "a field name"))
            else:
                number = _operator.index(key)
                if number < 1:
                    raise ValueError(f"fields are numbered from 1, not {number}")
                self.items.append(number)
        self.delimiter = _one_byte(delimiter, "delimiter")
        self.header = bool(header)
        if isinstance(na, (str, bytes)):
            na = [na]
        self.na = [_as_bytes(text, "an na text") for text in na]
        self.decimal_comma = bool(decimal_comma)
        self.thousands = None if thousands is None else _one_byte(thousands, "thousands")
        if self.decimal_comma and self.delimiter == b",":
            raise ValueError("decimal_comma needs another delimiter than ','")
        self.indices = None
        if all(isinstance(item, int) for item in self.items):
            self.indices = [item - 1 for item in self.items]
            self._check_twice(self.indices)

    def _check_twice(self, indices):
        seen = set()
        for index, key in zip(indices, self.keys):
            if index in seen:
                raise ValueError(f"field {index + 1} ({key!r}) is selected more than once")
            seen.add(index)

    def needs_header(self):
        """Whether the names must be read from the text's header first."""
        return self.indices is None

    def spec(self, indices=None):
        """The options as the compiled module takes them."""
        chosen = self.indices if indices is None else indices
        return (self.delimiter, self.header, self.na, self.decimal_comma, self.thousands,
                list(chosen or []), [])

    def resolve(self, names):
        """The fields' indices in a header of `names` (bytes): a name first,
        then a number."""
        indices = []
        for item, key in zip(self.items, self.keys):
            if isinstance(item, bytes):
                if names.count(item) > 1:
                    raise ValueError(f"the field name {key!r} stands more than once in the header")
                if item not in names:
                    raise ValueError(f"no field named {key!r} in the header")
                indices.append(names.index(item))
            else:
                indices.append(item - 1)
        self._check_twice(indices)
        return indices

    def by_name(self):
        """The options with the fields chosen by the library from the header
        as it reads it: every field must be a name."""
        if not all(isinstance(item, bytes) for item in self.items):
            raise ValueError("fields of a file that is not a regular file, with header=True, "
                             "are all names or all numbers")
        return (self.delimiter, self.header, self.na, self.decimal_comma, self.thousands, [],
                list(self.items))

    def header_spec(self):
        return (self.delimiter, self.header, self.na, self.decimal_comma, self.thousands, [0], [])


def header_names(selection, read):
    """The names of a text's header, reading its start with `read(count)`
    (the bytes from 0, up to count): a list of bytes."""
    want = _HEADER_READ
    while True:
        data = read(want)
        whole = len(data) < want
        got = _strcalc.read_field_header(data, selection.header_spec(), whole)
        if got and isinstance(got[0], str):
            raise _error(got, None, selection, [])
        complete, names = got
        if complete or whole:
            return names
        want *= 2


def _error(outcome, filename, selection, names):
    """The exception of an error tuple from the compiled module: its message
    after "field N" (and the header's name of the field), escaped as the
    program shows it."""
    kind, message, offset, line, column, record, field = outcome
    if field is not None:
        prefix = b"field %d" % field
        if selection.header and field <= len(names):
            prefix += b' ("' + names[field - 1] + b'")'
        message = prefix + b": " + message
    return _CLASSES[kind](_strcalc._escaped(message), offset, line, column, filename, None,
                          record, field)


def _value(text):
    """A sum's text as Python's value: an int for a field of integers."""
    if "." not in text:
        return int(text)
    return _decimal.Decimal(text)


def result(outcome, filename, selection, names):
    """The dict of sums, keyed as the fields were given, or raises."""
    if outcome[0] is not None:
        raise _error(outcome, filename, selection, names) from None
    return {key: _value(text) for key, text in zip(selection.keys, outcome[1])}


def thread_count(threads):
    """The compiled module's thread count for a `threads` argument: 0 for
    None (the processors this process may use), at most 1024."""
    if threads is None:
        return 0
    if isinstance(threads, bool):
        raise TypeError("threads must be an int or None, not bool")
    count = _operator.index(threads)
    if count < 1:
        raise ValueError(f"threads must be 1 or more, not {count}")
    return min(count, 1024)


def sum_fields(source, fields, *, delimiter=",", header=False, na=(), decimal_comma=False,
               thousands=None, threads=None):
    """The exact sums of the selected fields of each record of a CSV or TSV
    text: `source` is a path (str or path-like, as pandas.read_csv takes) or
    the text itself (bytes, bytearray, memoryview or any bytes-like object).

    `fields` lists the fields, each a number from 1 or, with header=True, a
    name of the header's; the result is a dict keyed by them as given, in
    their order, each sum an int for a field of integers and a
    decimal.Decimal with as many digits after the point as the most any of
    the field's values had otherwise (1.10 + 2.20 is Decimal("3.30")).

    Records and fields are RFC 4180's (quoted fields hold delimiters, line
    ends and doubled quotes; CRLF; a BOM is skipped). A value is an optional
    sign, digits, and optionally a point and digits; an empty field, or one
    of the `na` texts, counts as 0. decimal_comma=True reads "12,50" (with
    another delimiter); thousands="," reads "1,234.50". Nothing is guessed
    and nothing rounds: any other value, a short record or bad quoting
    raises strcalc.InvalidInteger (a ValueError), a sum past 38 digits
    strcalc.Overflow, each with offset, line, column, record, field and
    filename; a file that cannot be read an OSError. A regular file is
    summed on `threads` threads (None: the processors this process may use).
    """
    selection = Selection(fields, delimiter, header, na, decimal_comma, thousands)
    count = thread_count(threads)
    if isinstance(source, (str, _os.PathLike)):
        name = _os.fspath(source)
        if isinstance(name, bytes):
            name = _os.fsdecode(name)
        names = []
        spec = selection.spec()
        if selection.header and _regular(name):
            with open(name, "rb") as file:
                names = header_names(selection, lambda want: _read_start(file, want))
            spec = selection.spec(selection.resolve(names))
        elif selection.needs_header():
            # A pipe or a device is read once: the compiled module finds the
            # names in the header as the text goes by.
            spec = selection.by_name()
        outcome = _strcalc.sum_fields_of_file(_os.fsencode(name), spec, count, name)
        return result(outcome, name, selection, names)
    view = memoryview(source)
    names = []
    indices = None
    if selection.header:
        names = header_names(selection, lambda want: view[:want])
        indices = selection.resolve(names)
    outcome = _strcalc.sum_fields_of_text(source, selection.spec(indices), count)
    return result(outcome, None, selection, names)


def sum_selected_by_header(name, selection, items, operand):
    """The sums of a file read once (a pipe) whose fields the program's items
    (text, first, last) choose by the names of its header as it goes by, and
    the header's names (bytes) and why these do not allow the selection:
    (list of sums, names, None), or (None, names, the usage problem's text).
    Raises as sum_fields does."""
    names, unselectable, outcome = _strcalc.sum_fields_of_file(
        _os.fsencode(name), selection.header_spec(), 0, name,
        [(_os.fsencode(text), first, last) for text, first, last in items],
        _os.fsencode(operand))
    if unselectable is not None:
        return None, names, unselectable.decode("utf-8", "surrogateescape")
    if outcome[0] is not None:
        raise _error(outcome, name, selection, names) from None
    return [_value(text) for text in outcome[1]], names, None


def _regular(name):
    """Whether `name` is a regular file (or cannot be looked at: the sum
    then says why)."""
    try:
        return _stat.S_ISREG(_os.stat(name).st_mode)
    except OSError:
        return True


def _read_start(file, want):
    file.seek(0)
    return file.read(want)
