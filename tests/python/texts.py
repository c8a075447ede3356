"""Random texts for the differential tests, and an independent model of
where a text's first failing step lies (the library's own Add, reached
through strcalc._strcalc._reference_add, decides value, kind and message)."""

import random
import re

MAX = 2**63 - 1
MIN = -2**63

_PIECES = [
    b"", b"0", b"7", b"-3", b"+12", b"999", b"-0", b"1_000", b"0_0_1", b"00042",
    b"9223372036854775807", b"-9223372036854775808", b"4611686018427387904",
    b"-4611686018427387904", b"123456789012345678", b"-999999999999999999",
]
_BAD = [
    b"x", b" 1", b"1 ", b"_1", b"+", b"-", b"1e3", b"0x10", b"\xff\xfe", b"1\r",
    b"9223372036854775808", b"-9223372036854775809", b"1" * 25, b"a" * 90, b"--1",
]
_INTEGER = re.compile(rb"[+-]?[0-9][0-9_]*\Z")


def random_text(rng, pieces=None, bad_rate=0.02):
    """A text of random pieces, separated by commas and line feeds, that
    fails now and then (a bad piece, or an overflow)."""
    count = rng.randrange(0, 60) if pieces is None else pieces
    parts = []
    for _ in range(count):
        roll = rng.random()
        if roll < bad_rate:
            parts.append(rng.choice(_BAD))
        elif roll < 0.5:
            parts.append(str(rng.randrange(-1000, 1000)).encode())
        else:
            parts.append(rng.choice(_PIECES))
        parts.append(rng.choice([b",", b"\n"]))
    if parts and rng.random() < 0.5:
        parts.pop()
    return b"".join(parts)


def first_failure(text):
    """(offset, line, column) of the piece whose step fails first, by the
    rules: each piece in order is converted, then added; None when the text
    sums."""
    total = 0
    offset = 0
    for piece in re.split(rb"[,\n]", text):
        if piece:
            if not _INTEGER.match(piece):
                return _position(text, offset)
            value = int(piece.replace(b"_", b""))
            total += value
            if not MIN <= value <= MAX or not MIN <= total <= MAX:
                return _position(text, offset)
        offset += len(piece) + 1
    return None


def _position(text, offset):
    line_start = text.rfind(b"\n", 0, offset) + 1
    return offset, text.count(b"\n", 0, offset) + 1, offset - line_start + 1


def cuts(rng, text, count):
    """`text` cut at `count` random points, pieces of 0 and 1 bytes included."""
    points = sorted(rng.randrange(0, len(text) + 1) for _ in range(count))
    bounds = [0] + points + [len(text)]
    return [text[a:b] for a, b in zip(bounds, bounds[1:])]


def parts_of_length(rng, length):
    """The parts of one length that a range's edge may cut from a piece:
    digits of every weight (their rest past 2**63 or not), leading zeros,
    underscores, a sign, a bad byte at the end."""
    if length == 0:
        return [b""]
    parts = [b"9" * length, b"-" + b"9" * (length - 1), b"1" + b"0" * (length - 1),
             b"0" * (length - 1) + b"7", b"9" * (length - 1) + b"x",
             b"_" if length == 1 else b"1" + b"_" * (length - 2) + b"2"]
    parts += [bytes(rng.choice(b"0123456789") for _ in range(length)) for _ in range(4)]
    return parts


# Past the longest shape of a cut part that a summary keeps.
LONGEST_PART = 100


def edge_summaries(rng):
    """(text, offset, range) for every part length up to LONGEST_PART: each
    part as a range alone, as a range's head and as its tail."""
    ranges = []
    for length in range(LONGEST_PART + 1):
        for part in parts_of_length(rng, length):
            text = b"5," + part + b",6"
            end = 2 + len(part)
            for start, stop in ((2, end), (1, end), (2, end + 1)):
                ranges.append((text, start, text[start:stop]))
    return ranges
