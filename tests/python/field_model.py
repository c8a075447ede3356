"""An independent model of the field sums' rules, for the differential tests:
records and fields as RFC 4180 has them (Python's csv module checks the
cutting of every text the model accepts), values read by a regular
expression, and the sums in Python's decimal arithmetic.

The model is written for plainness, byte by byte, with nothing of the
library's design (no blocks, no vector masks, no summaries): what it
answers, the program, strcalc.sum_fields and strcalc.dask.sum_fields must
answer too, byte for byte, error positions included.
"""

import csv
import decimal
import io
import re

BOM = b"\xef\xbb\xbf"
# The magnitude that a value's or a sum's units may reach.
UNITS_LIMIT = 10**38 - 1
# The most digits after the point.
MAX_SCALE = 38
_CONTEXT = decimal.Context(prec=200, traps=[decimal.Inexact, decimal.InvalidOperation])


class Failure(Exception):
    """What a text's first failing step is: kind ("ValueError" or
    "OverflowError"), the library's message (bytes, unescaped), the byte
    offset it is at, the record (from 1, the header counted) and the field
    (from 1, or None for a whole record)."""

    def __init__(self, kind, message, offset, record, field):
        super().__init__(message)
        self.kind, self.message, self.offset = kind, message, offset
        self.record, self.field = record, field

    def place(self, data):
        """(line, column) of the offset in `data`, from 1, the column in bytes."""
        line = data.count(b"\n", 0, self.offset) + 1
        column = self.offset - (data.rfind(b"\n", 0, self.offset) + 1) + 1
        return line, column


class Unselectable(Exception):
    """A selection that the header does not allow: a usage error."""


def escaped(data):
    """Bytes as messages show them: printable ASCII and valid UTF-8 as they
    are, backslash, CR, LF, tab and NUL as \\\\, \\r, \\n, \\t and \\0, every
    other byte \\xHH."""
    out = []
    text = data.decode("utf-8", "surrogateescape")
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\0":
            out.append("\\0")
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02x" % (code - 0xDC00))
        elif code < 0x20 or code == 0x7F or 0x80 <= code <= 0x9F:
            out.append("".join("\\x%02x" % b for b in ch.encode("utf-8")))
        else:
            out.append(ch)
    return "".join(out)


def _value_pattern(options):
    point = re.escape(b"," if options.decimal_comma else b".")
    if options.thousands is None:
        integer = rb"[0-9]+"
    else:
        mark = re.escape(options.thousands)
        integer = rb"(?:[0-9]{1,3}(?:" + mark + rb"[0-9]{3})+|[0-9]+)"
    return re.compile(rb"([+-]?)(?:(" + integer + rb")(?:" + point + rb"([0-9]*))?|" + point +
                      rb"([0-9]+))\Z")


class Model:
    """The field sums of texts read with one FieldOptions (random_csv)."""

    def __init__(self, options):
        self.options = options
        self.pattern = _value_pattern(options)

    # -- values ------------------------------------------------------------
    def value(self, content):
        """(units, scale) of a field's content, None for an empty one, or
        (kind, message) for one that is not a value or is out of range."""
        if content == b"" or content in self.options.na:
            return None
        shown = content[:64] + (b"..." if len(content) > 64 else b"")
        match = self.pattern.match(content)
        if not match:
            if content[:1] in (b" ", b"\t") or content[-1:] in (b" ", b"\t"):
                return "ValueError", b"blanks around a value: " + shown
            return "ValueError", b"invalid number: " + shown
        sign, integer, fraction, bare_fraction = match.groups()
        if integer is None:
            integer, fraction = b"0", bare_fraction
        fraction = fraction or b""
        if self.options.thousands is not None:
            integer = integer.replace(self.options.thousands, b"")
        units = int(integer + fraction)
        if units > UNITS_LIMIT or len(fraction) > MAX_SCALE:
            return "OverflowError", b"number out of range: " + shown
        return (-units if sign == b"-" else units), len(fraction)

    # -- records -----------------------------------------------------------
    def events(self, data):
        """Yields, in the text's order, ("field", record, field, offset,
        content) for each field and ("end", record, 0, record's offset, its
        field count) after each record's last, raising Failure at the first
        fault of the cutting."""
        delimiter = self.options.delimiter[0]
        n = len(data)
        pos = 3 if data.startswith(BOM) else 0
        number = 0
        while pos < n:
            if data[pos] == 0x0A:
                pos += 1
                continue
            if data[pos:pos + 2] == b"\r\n":
                pos += 2
                continue
            number += 1
            start = pos
            fields = []
            while True:
                field_start = pos
                field = len(fields) + 1
                if pos < n and data[pos] == 0x22:
                    pos += 1
                    content = bytearray()
                    while True:
                        if pos >= n:
                            raise Failure("ValueError", b"unterminated quote",
                                          field_start, number, field)
                        if data[pos] == 0x22:
                            if data[pos + 1:pos + 2] == b'"':
                                content.append(0x22)
                                pos += 2
                                continue
                            pos += 1
                            break
                        content.append(data[pos])
                        pos += 1
                    content = bytes(content)
                    if pos < n and data[pos] != delimiter and data[pos] != 0x0A \
                            and data[pos:pos + 2] != b"\r\n":
                        if data[pos] == 0x0D:
                            raise Failure("ValueError", b"carriage return without a line feed",
                                          field_start, number, field)
                        raise Failure("ValueError", b"bytes after a closing quote",
                                      field_start, number, field)
                else:
                    while pos < n and data[pos] not in (delimiter, 0x0A, 0x0D, 0x22):
                        pos += 1
                    if pos < n and data[pos] == 0x22:
                        raise Failure("ValueError", b"quote inside an unquoted field",
                                      field_start, number, field)
                    if pos < n and data[pos] == 0x0D and data[pos + 1:pos + 2] != b"\n":
                        raise Failure("ValueError", b"carriage return without a line feed",
                                      field_start, number, field)
                    content = data[field_start:pos]
                fields.append((field_start, content))
                yield "field", number, field, field_start, content
                if pos >= n:
                    break
                if data[pos] == delimiter:
                    pos += 1
                    continue
                pos += 2 if data[pos] == 0x0D else 1
                break
            yield "end", number, 0, start, len(fields)

    def header(self, data):
        """The names of a text's first record, or [] when its cutting fails
        before that record ends."""
        names = []
        try:
            for kind, _, _, _, content in self.events(data):
                if kind == "end":
                    return names
                names.append(content)
        except Failure:
            return []
        return names

    def records(self, data):
        """[[content of each field]] of each record."""
        made, fields = [], []
        for kind, _, _, _, content in self.events(data):
            if kind == "field":
                fields.append(content)
            else:
                made.append(fields)
                fields = []
        return made

    # -- sums --------------------------------------------------------------
    def select(self, header):
        """The field numbers that the options select, for a header (a list
        of names) or None."""
        chosen = []
        for item in self.options.fields:
            if header is not None and isinstance(item, str) and \
                    item.encode("latin-1") in header:
                name = item.encode("latin-1")
                if header.count(name) > 1:
                    raise Unselectable(f"the field name '{item}' stands more than once")
                chosen.append(header.index(name) + 1)
            elif isinstance(item, int) or str(item).isdigit():
                chosen.append(int(item))
            else:
                raise Unselectable(f"no field named '{item}'")
        if len(set(chosen)) != len(chosen):
            raise Unselectable("a field selected more than once")
        return chosen

    def sum(self, data):
        """(names or None, [(units, scale)] per selected field, the selected
        fields from 1) of a text, or raises Failure or Unselectable."""
        header = None
        chosen = None
        totals = None
        needed = 0
        fields = []
        for kind, number, field, offset, content in self.events(data):
            if self.options.header and number == 1:
                if kind == "field":
                    fields.append(content)
                else:
                    header = fields
                continue
            if chosen is None:
                chosen = self.select(header)
                totals = {f: [0, 0] for f in chosen}
                needed = max(chosen)
            if kind == "end":
                if content < needed:
                    raise Failure("ValueError",
                                  f"record has {content} field{'s' if content != 1 else ''}"
                                  f", {needed} needed".encode(), offset, number, None)
                continue
            if field not in totals:
                continue
            read = self.value(content)
            if read is None:
                continue
            if isinstance(read[0], str):
                raise Failure(read[0], read[1], offset, number, field)
            units, scale = read
            total = totals[field]
            if scale > total[1]:
                total[0] *= 10 ** (scale - total[1])
                total[1] = scale
            else:
                units *= 10 ** (total[1] - scale)
            total[0] += units
            # The exact sum must fit; the steps to it need not.
            if abs(total[0]) > UNITS_LIMIT:
                raise Failure("OverflowError", b"over- or underflow", offset, number, field)
        if chosen is None:
            chosen = self.select(header)
            totals = {f: [0, 0] for f in chosen}
        names = None
        if self.options.header:
            names = [header[f - 1] if header and f <= len(header) else b"" for f in chosen]
        return names, [tuple(totals[f]) for f in chosen], chosen

    def check_cutting(self, data):
        """Python's csv module cuts a text the model accepts into the same
        records and fields (its rules are RFC 4180's)."""
        text = data[3:] if data.startswith(BOM) else data
        mine = self.records(data)
        reader = csv.reader(io.StringIO(text.decode("latin-1"), newline=""),
                            delimiter=self.options.delimiter.decode("latin-1"), strict=True)
        theirs = [[f.encode("latin-1") for f in row] for row in reader if row]
        assert mine == theirs, (mine, theirs)


def text_of(units, scale, decimal_comma=False):
    """A sum as the program prints it: as many digits after the point as
    its scale, none for an integer, a minus sign for a negative one."""
    digits = str(abs(units)).rjust(scale + 1, "0")
    text = digits if scale == 0 else digits[:-scale] + ("," if decimal_comma else ".") + \
        digits[-scale:]
    return ("-" if units < 0 else "") + text


def as_python(units, scale):
    """A sum as strcalc.sum_fields returns it: an int for a field of
    integers, a decimal.Decimal of that scale otherwise."""
    if scale == 0:
        return units
    return decimal.Decimal(units).scaleb(-scale, _CONTEXT)
