"""python -m strcalc's field mode, as the program's: -f LIST and the options
that cut records into fields and read their values, the same usage errors,
output lines and one-line errors."""

import decimal
import os
import stat
import sys

import strcalc
from strcalc import _fields
from strcalc import _strcalc

# The long options of the field mode, after the program's own, in its order.
LONG_OPTIONS = [("fields", True), ("delimiter", True), ("tsv", False), ("header", False),
                ("na", True), ("decimal-comma", False), ("thousands", True)]

_MAX_FIELD_NUMBER = 1 << 20
_MAX_SELECTED = 1 << 16


class FieldMode:
    """The field mode's options as the command line gives them."""

    def __init__(self):
        self.on = False
        self.items = []  # (text, first, last): first 0 for a name
        self.delimiter = ","
        self.header = False
        self.na = []
        self.decimal_comma = False
        self.thousands = None
        self.seen = None  # the first option other than -f, as spelled


def _split(text):
    """The list's items, cut at unescaped commas (\\, and \\\\ escaped), and
    whether each had an escape."""
    items, current, escaped, at = [], "", False, 0
    while at < len(text):
        c = text[at]
        if c == "\\" and at + 1 < len(text):
            current += text[at + 1]
            escaped = True
            at += 2
            continue
        if c == ",":
            items.append((current, escaped))
            current, escaped = "", False
        else:
            current += c
        at += 1
    items.append((current, escaped))
    return items


def parse_list(text, usage_error):
    """The items of -f's LIST; raises usage_error as the program words it."""
    if not text:
        raise usage_error("an empty list of fields (-f takes numbers such as 3, 2,4 or 2-4)")
    items, selected = [], 0
    for item, escaped in _split(text):
        if not item:
            raise usage_error(f"an empty item in the list of fields '{text}'")
        numeric = not escaped and all(c in "0123456789-" for c in item) and item.count("-") <= 1
        if not numeric:
            items.append((item, 0, 0))
            selected += 1
        else:
            start, dash, end = item.partition("-")
            if not dash:
                end = start
            if not end:
                raise usage_error("invalid range with no endpoint: '-'" if not start else
                                  f"a range open at its end, '{item}', in the list of fields "
                                  f"(name its last field: {start}-N)")
            first = int(start) if start else 1
            last = int(end)
            if first > _MAX_FIELD_NUMBER or last > _MAX_FIELD_NUMBER:
                raise usage_error(f"field number too large in '{item}' (at most "
                                  f"{_MAX_FIELD_NUMBER})")
            if first == 0 or last == 0:
                raise usage_error(f"fields are numbered from 1: '{item}'")
            if last < first:
                raise usage_error(f"invalid decreasing range '{item}' in the list of fields")
            items.append((item, first, last))
            selected += last - first + 1
        if selected > _MAX_SELECTED:
            raise usage_error(f"too many fields in the list (at most {_MAX_SELECTED})")
    return items


def select(items, header, operand, usage_error):
    """The field numbers from 1 that the items select, a header's names
    (bytes) first when given."""
    chosen = []
    where = f" in the header of {operand}"
    for text, first, last in items:
        if header is not None:
            name = os.fsencode(text)
            if name in header:
                if header.count(name) > 1:
                    raise usage_error(f"the field name '{text}' stands more than once{where}")
                chosen.append(header.index(name) + 1)
                continue
        if first == 0:
            raise usage_error(f"no field named '{text}'{where}" if header is not None else
                              f"a field name, '{text}', in the list of fields needs -H "
                              "(--header)")
        chosen.extend(range(first, last + 1))
    seen = set()
    for field in sorted(chosen):
        if field in seen:
            raise usage_error(f"field {field} is selected more than once")
        seen.add(field)
    return chosen


def _one_byte(value, spelled, what, usage_error):
    data = os.fsencode(value)
    if len(data) == 1:
        return value
    problem = f"the {what} must be a single byte: '{value}' ({spelled})"
    if value == "\\t":
        problem += "; for a tab, give --tsv"
    raise usage_error(problem)


def apply(mode, name, value, spelled, usage_error):
    """Takes one field-mode option."""
    if name != "fields" and mode.seen is None:
        mode.seen = spelled
    if name == "fields":
        if mode.on:
            raise usage_error("only one list of fields may be given")
        mode.items = parse_list(value, usage_error)
        mode.on = True
    elif name == "delimiter":
        delimiter = _one_byte(value, spelled, "delimiter", usage_error)
        if delimiter in ('"', "\r", "\n"):
            raise usage_error(f"invalid delimiter '{value}' (it would cut quotes or line ends)")
        mode.delimiter = delimiter
    elif name == "tsv":
        mode.delimiter = "\t"
    elif name == "header":
        mode.header = True
    elif name == "na":
        mode.na.append(value)
    elif name == "decimal-comma":
        mode.decimal_comma = True
    elif name == "thousands":
        mode.thousands = _one_byte(value, spelled, "thousands separator", usage_error)


def check(mode, usage_error):
    """What the options say together, once all are read."""
    if not mode.on:
        if mode.seen is not None:
            raise usage_error(f"option '{mode.seen}' needs -f LIST (--fields)")
        return
    if not mode.header:
        select(mode.items, None, "", usage_error)
    point = "," if mode.decimal_comma else "."
    if mode.decimal_comma and mode.delimiter == ",":
        raise usage_error("--decimal-comma needs another delimiter than ',' (-d CHAR or --tsv)")
    if mode.thousands is not None:
        if mode.thousands == point:
            raise usage_error(f"the thousands separator '{mode.thousands}' is the decimal mark")
        if mode.thousands in "0123456789+-\"\r\n":
            raise usage_error(f"invalid thousands separator '{mode.thousands}'")


def _csv_field(name, delimiter):
    if any(c in name for c in (delimiter, b'"', b"\r", b"\n")):
        return b'"' + name.replace(b'"', b'""') + b'"'
    return name


def _regular(path):
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except OSError:
        return True


def run(line, write, fail, shown, usage):
    """Sums each operand's fields as the program does; returns the exit
    status. `write` writes a line of text, `fail(message, status)` ends with
    one line on standard error, `shown` escapes, `usage(problem)` is a usage
    error's end."""
    mode = line.fields
    delimiter = os.fsencode(mode.delimiter)
    keywords = dict(delimiter=mode.delimiter, header=mode.header, na=tuple(mode.na),
                    decimal_comma=mode.decimal_comma, thousands=mode.thousands)
    totals = None
    names_written = False
    for kind, value in line.operands:
        name = {"text": "-e", "stdin": "(standard input)"}.get(kind, value)
        if kind == "text":
            source = os.fsencode(value)
        elif kind == "stdin":
            source = f"/dev/fd/{sys.stdin.fileno()}"
        else:
            source = value
        header = None
        selection = _fields.Selection([1], mode.delimiter, True, mode.na, mode.decimal_comma,
                                      mode.thousands)
        try:
            if mode.header and (kind == "text" or _regular(source)):
                if kind == "text":
                    header = _fields.header_names(selection, lambda want: source[:want])
                else:
                    with open(source, "rb") as file:
                        header = _fields.header_names(
                            selection, lambda want: (file.seek(0), file.read(want))[1])
            values = problem = None
            if mode.header and header is None:
                # A pipe is read once: the fields are chosen by the header's
                # names as the text goes by, as the program chooses them.
                values, header, problem = _fields.sum_selected_by_header(
                    source, selection, mode.items, shown(name))
            try:
                chosen = select(mode.items, header, shown(name), _Usage)
            except _Usage as unselectable:
                return usage(str(unselectable))
            if problem is not None:
                return usage(problem)
            if values is None:
                values = list(strcalc.sum_fields(source, chosen, **keywords).values())
        except strcalc.Error as error:
            if line.trace:
                raise
            return fail(str(error._with_filename(name)), 1)
        except OSError as error:
            if line.trace:
                raise
            doing = "read error: " if kind == "stdin" else ""
            return fail(f"{shown(name)}: {doing}{error.strerror}", 1)
        point = "," if mode.decimal_comma else "."
        texts = [_text(value, point) for value in values]
        if mode.header and not names_written:
            names_written = True
            names = [header[f - 1] if header and f <= len(header) else b"" for f in chosen]
            row = delimiter.join(_csv_field(n, delimiter) for n in names)
            write(shown(row) if sys.stdout.isatty() else row.decode("utf-8", "surrogateescape"))
        write(mode.delimiter.join(texts))
        if line.total:
            totals = values if totals is None else [_add(a, b) for a, b in zip(totals, values)]
            if any(abs(_units(t)) > 10**38 - 1 for t in totals):
                return fail(f"{shown(name)}: over- or underflow of the total", 1)
    if line.total and totals is not None:
        write(mode.delimiter.join(_text(t, "," if mode.decimal_comma else ".") for t in totals))
    return 0


class _Usage(Exception):
    """A selection that an operand's header does not allow."""


# Sums of at most 38 digits at a scale of at most 38: exact at this precision.
_CONTEXT = decimal.Context(prec=100)


def _add(a, b):
    if isinstance(a, int) and isinstance(b, int):
        return a + b
    return _CONTEXT.add(decimal.Decimal(a), decimal.Decimal(b))


def _units(value):
    if isinstance(value, int):
        return value
    return int(value.scaleb(-value.as_tuple().exponent, _CONTEXT))


def _text(value, point):
    return format(value, "f").replace(".", point) if isinstance(value, decimal.Decimal) \
        else str(value)
