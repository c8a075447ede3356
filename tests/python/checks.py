"""How the tests compare an entry point's outcome with the library's own Add."""

import re

import strcalc
from strcalc import _strcalc
from texts import first_failure

# The escapes of the bytes that have a name of their own.
_NAMED = {0x0D: "\\r", 0x0A: "\\n", 0x09: "\\t", 0x00: "\\0", 0x5C: "\\\\"}


def escaped(data):
    """`data` as messages show it, for texts of ASCII and bytes that are
    not UTF-8 (as the random texts are): printable ASCII kept, named escapes,
    \\xHH for every other byte; a valid UTF-8 character other than a C1
    control kept."""
    out = []
    at = 0
    while at < len(data):
        byte = data[at]
        if 0x20 <= byte < 0x7F and byte != 0x5C:
            out.append(chr(byte))
            at += 1
            continue
        if byte in _NAMED:
            out.append(_NAMED[byte])
            at += 1
            continue
        size = 2 if 0xC2 <= byte <= 0xDF else 3 if 0xE0 <= byte <= 0xEF else \
            4 if 0xF0 <= byte <= 0xF4 else 0
        try:
            char = data[at:at + size].decode() if size else None
        except UnicodeDecodeError:
            char = None
        if char is not None and not 0x80 <= ord(char) <= 0x9F:
            out.append(char)
            at += size
            continue
        out.append(f"\\x{byte:02x}")
        at += 1
    return "".join(out)


def expected(text):
    """Add's outcome: the value, or (kind, message)."""
    outcome = _strcalc._reference_add(text)
    if isinstance(outcome, int):
        return outcome
    kind, message = outcome
    return kind, message


def outcome_of(call, *args, **kwargs):
    try:
        return call(*args, **kwargs)
    except strcalc.Error as error:
        return error


def check(text, got, whole_text=True, filename=None, position_known=True):
    """`got` is what an entry point gave on `text`: Add's value, or its
    error's class and position, with the message every entry point gives
    (the piece cut and escaped) and, where the whole text was at hand
    (`whole_text`) or the piece is short, the piece's length."""
    want = expected(text)
    if isinstance(want, int):
        assert got == want, text
        return
    assert isinstance(got, strcalc.Error), (text, got)
    kind, message = want
    assert got.kind == kind
    assert isinstance(got, ValueError if kind == "ValueError" else OverflowError)
    offset = first_failure(text)[0]
    piece = re.match(rb"[^,\n]*", text[offset:]).group()
    assert got.msg == shown_message(piece, kind, message), text
    if position_known or got.offset is not None:
        assert (got.offset, got.line, got.column) == first_failure(text), text
        assert str(got).endswith(f"{got.line}:{got.column}: {got.msg}" if filename else
                                 f"line {got.line}, column {got.column}: {got.msg}"), str(got)
    else:
        assert (got.line, got.column) == (None, None)
    if whole_text or (kind == "ValueError" and len(piece) <= 64):
        assert got.length == len(piece), text
    else:
        assert got.length is None, text
    assert got.filename == filename


def shown_message(piece, kind, message):
    """The message every entry point gives: Add's, with the piece cut to 64
    bytes and "..." when it is longer, and escaped."""
    if kind != "ValueError":
        return message.decode()
    assert message == b"invalid integer: " + piece
    if len(piece) > 64:
        return "invalid integer: " + escaped(piece[:64]) + "..."
    return "invalid integer: " + escaped(piece)
