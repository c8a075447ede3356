"""Random CSV and TSV texts for the differential tests of the field sums:
quoted fields holding delimiters, doubled quotes and line ends, CRLF and LF
line ends, a BOM, empty lines, empty and "not available" fields, values of
every scale from 0 to 18 digits after the point, values near the ends of
the range, thousands separators and decimal commas, short records, and now
and then one fault of each kind the rules reject.

Each text comes with the options it is to be read with (a FieldOptions),
so that one generator serves the program, the Python package and Dask."""

import dataclasses
import random

# The largest magnitude of a sum's units: 38 decimal digits.
UNITS_LIMIT = 10**38 - 1


@dataclasses.dataclass
class FieldOptions:
    """How a text is cut and read, as the program's options and
    strcalc.sum_fields' keywords say."""
    fields: list            # 1-based numbers, or names with header
    delimiter: bytes = b","
    header: bool = False
    na: tuple = ()
    decimal_comma: bool = False
    thousands: bytes = None

    def program_args(self):
        """The program's options for these (without the operands)."""
        args = ["-f", ",".join(str(f).replace("\\", "\\\\").replace(",", "\\,")
                               for f in self.fields)]
        if self.delimiter == b"\t":
            args.append("--tsv")
        else:
            args += ["-d", self.delimiter.decode("latin-1")]
        if self.header:
            args.append("-H")
        for text in self.na:
            args += ["--na", text.decode("latin-1")]
        if self.decimal_comma:
            args.append("--decimal-comma")
        if self.thousands is not None:
            args += ["--thousands", self.thousands.decode("latin-1")]
        return args

    def keywords(self):
        """strcalc.sum_fields' keywords for these."""
        return dict(delimiter=self.delimiter.decode("latin-1"), header=self.header,
                    na=tuple(t.decode("latin-1") for t in self.na),
                    decimal_comma=self.decimal_comma,
                    thousands=None if self.thousands is None else self.thousands.decode("latin-1"))


_NA_TEXTS = [b"NA", b"null", b"-", b"N/A"]
_NAMES = [b"id", b"name", b"price", b"qty", b"city", b"a,b", b'say "hi"', b"two\nlines", b"x"]
_WORDS = [b"", b"Paris", b"New York, NY", b'the "best"', b"line\nbreak", b"crlf\r\ninside",
          b"tab\there", b";", b"caf\xc3\xa9", b"x" * 40]


def _digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


def _grouped(integer, mark):
    """The integer digits in groups of three, `mark` between them."""
    head = len(integer) % 3 or 3
    groups = [integer[:head]] + [integer[i:i + 3] for i in range(head, len(integer), 3)]
    return mark.join(groups)


def _value_text(rng, options, scale, near_end):
    """A valid value's text for `options`, with `scale` digits after the
    point, its magnitude near the limit of the units when `near_end`."""
    if near_end:
        units = UNITS_LIMIT - rng.randrange(0, 1000)
        digits = str(units)
        integer, fraction = digits[:len(digits) - scale] or "0", digits[len(digits) - scale:]
    else:
        integer = str(rng.choice([0, rng.randrange(0, 10), rng.randrange(0, 10**rng.randrange(1, 13))]))
        fraction = _digits(rng, scale)
    sign = rng.choice(["", "", "-", "+"])
    point = "," if options.decimal_comma else "."
    if options.thousands is not None and rng.random() < 0.6:
        integer = _grouped(integer, options.thousands.decode("latin-1"))
    elif rng.random() < 0.05:
        integer = "00" + integer
    if scale:
        if integer == "0" and rng.random() < 0.2:
            integer = ""
        text = integer + point + fraction
    else:
        text = integer + (point if rng.random() < 0.05 else "")
    return (sign + text).encode("latin-1")


_BAD_VALUES = [b"x", b"1e3", b"12,5x", b"1_000", b" 1", b"1 ", b"+", b"-.", b".", b"--1",
               b"0x10", b"1.2.3", b"\xff", b"1\x1b[31m", b"inf", b"NaN",
               # One digit more than the units hold, or one place too many.
               b"1" + b"0" * 38, b"-0." + b"0" * 38 + b"1", b"9" * 70]


def _needs_quotes(text, delimiter):
    return (delimiter in text or b'"' in text or b"\n" in text or b"\r" in text
            or text.startswith(b"\xef\xbb\xbf"))


def _quote(text):
    return b'"' + text.replace(b'"', b'""') + b'"'


def _field_bytes(rng, text, delimiter, quote_anyway):
    if _needs_quotes(text, delimiter) or (quote_anyway and rng.random() < 0.3):
        return _quote(text)
    return text


def random_csv(rng, small=True):
    """(text, FieldOptions): a random text and the options to read it with.
    Most texts sum; a fault now and then (a bad value, a stray or unclosed
    quote, a lone CR, a short record, a sum past the range)."""
    delimiter = rng.choice([b",", b",", b"\t", b";", b"|"])
    decimal_comma = delimiter != b"," and rng.random() < 0.3
    thousands = None
    if rng.random() < 0.25:
        choices = [b" ", b"'"] + ([b"."] if decimal_comma else [b","])
        thousands = rng.choice(choices)
    na = tuple(rng.sample(_NA_TEXTS, rng.randrange(0, 3)))
    columns = rng.randrange(1, 7)
    header = rng.random() < 0.4
    numeric = sorted(rng.sample(range(columns), rng.randrange(1, columns + 1)))
    scales = {c: rng.choice([0, 0, 1, 2, 2, 3, rng.randrange(0, 19)]) for c in numeric}
    selected = rng.sample(numeric, rng.randrange(1, len(numeric) + 1))
    names = []
    for c in range(columns):
        name = rng.choice(_NAMES) + str(c).encode()
        names.append(name)
    options = FieldOptions(fields=[c + 1 for c in selected], delimiter=delimiter, header=header,
                           na=na, decimal_comma=decimal_comma, thousands=thousands)
    if header and rng.random() < 0.6:
        options.fields = [names[c].decode("latin-1") if rng.random() < 0.7 else c + 1
                          for c in selected]
    rows = rng.randrange(0, 30 if small else 3000)
    fault_rate = rng.choice([0.0, 0.0, 0.01, 0.05])
    near_end_rate = rng.choice([0.0, 0.0, 0.02, 0.3])
    crlf = rng.random() < 0.3
    out = [b"\xef\xbb\xbf"] if rng.random() < 0.15 else []

    def end():
        return b"\r\n" if crlf or rng.random() < 0.05 else b"\n"

    if header:
        out.append(delimiter.join(_field_bytes(rng, n, delimiter, True) for n in names))
        out.append(end())
    for row in range(rows):
        if rng.random() < 0.03:
            out.append(end())  # an empty line: no record
        fields = []
        for c in range(columns):
            if c in scales:
                roll = rng.random()
                if roll < 0.08:
                    text = b""
                elif roll < 0.12 and na:
                    text = rng.choice(na)
                elif roll < 0.12 + fault_rate:
                    text = rng.choice(_BAD_VALUES)
                else:
                    scale = scales[c] if rng.random() < 0.8 else rng.randrange(0, 19)
                    text = _value_text(rng, options, scale, rng.random() < near_end_rate)
                # Quoted values read as unquoted; grouped ones need their
                # quotes when the mark is the delimiter.
                fields.append(_field_bytes(rng, text, delimiter, True))
            else:
                fields.append(_field_bytes(rng, rng.choice(_WORDS), delimiter, True))
        if rng.random() < fault_rate:
            fields = fields[:rng.randrange(0, columns)] or [b"1"]  # a short record
        record = delimiter.join(fields)
        if rng.random() < fault_rate:
            record = _broken(rng, record, delimiter)
        out.append(record)
        if row < rows - 1 or rng.random() < 0.8:
            out.append(end())
    if rng.random() < fault_rate:
        out.append(b'"never closed,1\n2')
    return b"".join(out), options


def _broken(rng, record, delimiter):
    """The record with one structural fault: a quote inside an unquoted
    field, a byte after a closing quote, or a lone CR."""
    where = rng.randrange(0, len(record) + 1)
    fault = rng.choice([b'x"y', b'"a"b', b"\r", b"1\r2"])
    return record[:where] + delimiter + fault + delimiter + record[where:]
