"""How the tests compare an entry point's outcome with the library's own Add."""

import re

import strcalc
from strcalc import _strcalc
from texts import first_failure


def expected(text):
    """Add's outcome: the value, or (kind, message)."""
    outcome = _strcalc._reference_add(text)
    if isinstance(outcome, int):
        return outcome
    kind, message = outcome
    return kind, message.decode("utf-8", "backslashreplace")


def outcome_of(call, *args, **kwargs):
    try:
        return call(*args, **kwargs)
    except strcalc.Error as error:
        return error


def check(text, got, whole_message=True, filename=None, position_known=True):
    want = expected(text)
    if isinstance(want, int):
        assert got == want, text
        return
    assert isinstance(got, strcalc.Error), (text, got)
    kind, message = want
    assert got.kind == kind
    assert isinstance(got, ValueError if kind == "ValueError" else OverflowError)
    streamed = streamed_message(text, first_failure(text)[0], kind, message)
    if whole_message:
        assert str(got) == message
    else:
        assert str(got) == streamed
    if position_known or got.offset is not None:
        assert (got.offset, got.line, got.column) == first_failure(text), text
    else:
        assert (got.line, got.column) == (None, None)
    assert got.filename == filename


def streamed_message(text, offset, kind, message):
    """The message of the streaming sums, whose piece is cut to 64 bytes and
    "..." when it is longer."""
    if kind != "ValueError":
        return message
    piece = re.match(rb"[^,\n]*", text[offset:]).group()
    if len(piece) > 64:
        piece = piece[:64] + b"..."
    return (b"invalid integer: " + piece).decode("utf-8", "backslashreplace")
