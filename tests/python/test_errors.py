"""strcalc's exception classes: what they are, what they carry, and that they
pickle whole."""

import pickle

import pytest

import strcalc


@pytest.mark.parametrize("text, cls, base, message, where", [
    ("1,2\n3,x4", strcalc.InvalidInteger, ValueError, "invalid integer: x4", (6, 2, 3)),
    ("9223372036854775807\n1", strcalc.Overflow, OverflowError, "over- or underflow", (20, 2, 1)),
    ("-9223372036854775809", strcalc.Overflow, OverflowError, "over- or underflow", (0, 1, 1)),
    (b"7\n\xff\xfex", strcalc.InvalidInteger, ValueError, "invalid integer: \\xff\\xfex",
     (2, 2, 1)),
    ("1,\u00e9", strcalc.InvalidInteger, ValueError, "invalid integer: \u00e9", (2, 1, 3)),
    ("1,\x00", strcalc.InvalidInteger, ValueError, "invalid integer: \x00", (2, 1, 3)),
])
def test_class_message_and_position(text, cls, base, message, where):
    with pytest.raises(cls) as raised:
        strcalc.add(text)
    error = raised.value
    assert isinstance(error, strcalc.Error) and isinstance(error, base)
    assert str(error) == message
    assert error.kind == base.__name__
    assert (error.offset, error.line, error.column) == where
    assert error.filename is None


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
    assert (error.offset, error.line, error.column, error.filename) == (None,) * 4
    assert error.kind == "OverflowError"


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickled_whole(protocol, tmp_path):
    path = tmp_path / "bad.txt"
    path.write_bytes(b"1\n2\n3,\xffz")
    with pytest.raises(strcalc.InvalidInteger) as raised:
        strcalc.sum_file(path)
    error = raised.value
    again = pickle.loads(pickle.dumps(error, protocol))
    assert type(again) is strcalc.InvalidInteger
    assert str(again) == str(error) == "invalid integer: \\xffz"
    assert (again.offset, again.line, again.column, again.filename) == (6, 3, 3, str(path))
    assert repr(again) == repr(error)
