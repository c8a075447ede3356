"""strcalc's exception classes: what they are, what they carry, what str(e)
says (where, then the message, its piece cut and escaped alike from every
entry point), and that they pickle whole."""

import io
import pickle

import pytest

import strcalc


@pytest.mark.parametrize("text, cls, base, message, where", [
    ("1,2\n3,x4", strcalc.InvalidInteger, ValueError, "invalid integer: x4", (6, 2, 3, 2)),
    ("9223372036854775807\n1", strcalc.Overflow, OverflowError, "over- or underflow",
     (20, 2, 1, 1)),
    ("-9223372036854775809", strcalc.Overflow, OverflowError, "over- or underflow",
     (0, 1, 1, 20)),
    (b"7\n\xff\xfex", strcalc.InvalidInteger, ValueError, "invalid integer: \\xff\\xfex",
     (2, 2, 1, 3)),
    ("1,\u00e9", strcalc.InvalidInteger, ValueError, "invalid integer: \u00e9", (2, 1, 3, 2)),
    ("1,\x00", strcalc.InvalidInteger, ValueError, "invalid integer: \\0", (2, 1, 3, 1)),
])
def test_class_message_and_position(text, cls, base, message, where):
    with pytest.raises(cls) as raised:
        strcalc.add(text)
    error = raised.value
    assert isinstance(error, strcalc.Error) and isinstance(error, base)
    assert error.msg == message
    assert str(error) == f"line {where[1]}, column {where[2]}: {message}"
    assert error.kind == base.__name__
    assert (error.offset, error.line, error.column, error.length) == where
    assert error.filename is None


def test_str_says_where_in_the_file(tmp_path):
    path = tmp_path / "data.txt"
    path.write_bytes(b"1\n2\n3,4,4x\n")
    with pytest.raises(strcalc.InvalidInteger) as raised:
        strcalc.sum_file(path)
    assert str(raised.value) == f"{path}:3:5: invalid integer: 4x"
    path.write_bytes(b"9223372036854775807\n1\n")
    with pytest.raises(strcalc.Overflow) as raised:
        strcalc.sum_file(str(path))
    assert str(raised.value) == f"{path}:2:1: over- or underflow"
    # Where the place is not known, the file and the message.
    assert str(strcalc.Overflow("over- or underflow", filename="a.txt")) == \
        "a.txt: over- or underflow"
    assert str(strcalc.Overflow("over- or underflow")) == "over- or underflow"


def test_a_files_name_is_escaped_in_str(tmp_path):
    # A name may hold any byte but "/" and NUL: none reaches a terminal raw.
    raw = b"bad\x1b[31m\xff\n.txt"
    path = tmp_path.as_posix().encode() + b"/" + raw
    with open(path, "wb") as file:
        file.write(b"x")
    for name in (path, path.decode("utf-8", "surrogateescape")):
        with pytest.raises(strcalc.InvalidInteger) as raised:
            strcalc.sum_file(name)
        assert raised.value.filename == name
        assert str(raised.value) == \
            tmp_path.as_posix() + "/bad\\x1b[31m\\xff\\n.txt:1:1: invalid integer: x"


# A piece of every kind of byte that must not reach a terminal raw, and
# longer than what a message holds: ESC, a carriage return, a backspace,
# DEL, a C1 control (U+0085), a backslash, bytes that are not UTF-8 and a
# character cut at the 64th byte.
PIECE = (b"1\x1b[2J\r\x08\x7f\xc2\x85\\\xff" + b"a" * 51 + "\u00e9".encode() * 20)
SHOWN = "1\\x1b[2J\\r\\x08\\x7f\\xc2\\x85\\\\\\xff" + "a" * 51 + "\\xc3..."


def every_entry_point(text, tmp_path):
    """The error of `text` from each way of summing it."""
    path = tmp_path / "piece.txt"
    path.write_bytes(text)
    stream = strcalc.StreamSum()
    stream.feed(text)
    got = {"add": strcalc.add, "add of str": lambda t: strcalc.add(t.decode(errors="replace")),
           "sum_file": lambda t: strcalc.sum_file(path, threads=2),
           "sum_file of a file object": lambda t: strcalc.sum_file(io.BytesIO(t)),
           "StreamSum": lambda t: stream.finish(),
           "combine": lambda t: strcalc.combine([strcalc.summarize(t[:5]),
                                                 strcalc.summarize(t[5:], 5)])}
    errors = {}
    for name, call in got.items():
        with pytest.raises(strcalc.InvalidInteger) as raised:
            call(text)
        errors[name] = raised.value
    return errors


def test_the_piece_is_cut_and_escaped_alike_everywhere(tmp_path):
    for name, error in every_entry_point(b"1,2\n" + PIECE + b",5", tmp_path).items():
        if name == "add of str":
            continue  # its text is another: the bytes that are not UTF-8 replaced
        assert error.msg == "invalid integer: " + SHOWN, name
        assert (error.offset, error.line, error.column) == (4, 2, 1), name
        assert str(error).isprintable(), name
    # Within 64 bytes a piece is shown whole, and its length is known.
    for name, error in every_entry_point(b"7,\x1b]0;x\x07", tmp_path).items():
        assert error.msg == "invalid integer: \\x1b]0;x\\x07", name
        assert error.length == 6, name


def test_a_huge_piece_is_not_held_in_the_message():
    # Longer than what add sums in place: the interruptible path too.
    size = 16 << 20
    text = b"1,\n" + b"a" * size + b",2"
    for given in (text, bytearray(text), memoryview(text), text.decode()):
        with pytest.raises(strcalc.InvalidInteger) as raised:
            strcalc.add(given)
        error = raised.value
        assert error.msg == "invalid integer: " + "a" * 64 + "..."
        assert len(str(error)) < 120 and len(repr(error)) < 200
        assert (error.offset, error.length) == (3, size)
        assert text[error.offset:error.offset + error.length] == b"a" * size


def test_the_classes():
    assert issubclass(strcalc.Error, Exception)
    assert not issubclass(strcalc.Error, (ValueError, OverflowError))
    assert issubclass(strcalc.InvalidInteger, ValueError)
    assert issubclass(strcalc.Overflow, OverflowError)
    assert not issubclass(strcalc.InvalidInteger, OverflowError)
    # A caller's own except clauses for the built-in kinds catch them.
    with pytest.raises(ValueError):
        strcalc.add("x")
    with pytest.raises(OverflowError):
        strcalc.add("9223372036854775808")


def test_made_by_hand_the_attributes_default_to_none():
    error = strcalc.Overflow("over- or underflow")
    assert (error.offset, error.line, error.column, error.filename, error.length) == (None,) * 5
    assert error.kind == "OverflowError"
    assert error.msg == str(error) == "over- or underflow"


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickled_whole(protocol, tmp_path):
    path = tmp_path / "bad.txt"
    path.write_bytes(b"1\n2\n3,\xffz")
    with pytest.raises(strcalc.InvalidInteger) as raised:
        strcalc.sum_file(path)
    error = raised.value
    again = pickle.loads(pickle.dumps(error, protocol))
    assert type(again) is strcalc.InvalidInteger
    assert again.msg == error.msg == "invalid integer: \\xffz"
    assert str(again) == str(error) == f"{path}:3:3: invalid integer: \\xffz"
    assert (again.offset, again.line, again.column, again.filename, again.length) == \
        (6, 3, 3, str(path), 2)
    assert repr(again) == repr(error)
