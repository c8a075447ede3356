# The types of the package strcalc, for type checkers (the package ships
# py.typed).
import decimal
import os
from collections.abc import Callable, Iterable
from typing import Any, ClassVar, Protocol

from _typeshed import ReadableBuffer, StrOrBytesPath

__all__ = ["add", "sum_file", "sum_fields", "StreamSum", "Summary", "summarize", "combine",
           "Error", "InvalidInteger", "Overflow"]
__version__: str

class _BinaryFile(Protocol):
    # A binary file open for reading: open(name, "rb"), io.BytesIO,
    # sys.stdin.buffer.
    def read(self, size: int = ..., /) -> bytes | None: ...

def add(text: str | ReadableBuffer) -> int: ...
def sum_file(file: StrOrBytesPath | _BinaryFile, threads: int | None = None) -> int: ...

# A field: a number from 1, or (with header=True) a name of the header.
_Field = int | str
def sum_fields(source: str | os.PathLike[str] | ReadableBuffer,
               fields: _Field | Iterable[_Field], *, delimiter: str | bytes = ",",
               header: bool = False, na: str | bytes | Iterable[str | bytes] = (),
               decimal_comma: bool = False, thousands: str | bytes | None = None,
               threads: int | None = None) -> dict[Any, int | decimal.Decimal]: ...

class StreamSum:
    def __init__(self) -> None: ...
    def feed(self, data: str | ReadableBuffer) -> bool: ...
    def finish(self) -> int: ...
    def __getstate__(self) -> tuple[bytes]: ...
    def __setstate__(self, state: tuple[bytes], /) -> None: ...

class Summary:
    @property
    def offset(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def line_feeds(self) -> int: ...
    @property
    def failed(self) -> bool: ...
    def to_bytes(self) -> bytes: ...
    @staticmethod
    def from_bytes(data: bytes) -> Summary: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

def summarize(data: str | ReadableBuffer, offset: int = 0) -> Summary: ...
def combine(summaries: Iterable[Summary],
            reread: Callable[[int, int], ReadableBuffer] | None = None) -> int: ...

class Error(Exception):
    kind: ClassVar[str | None]
    msg: str
    offset: int | None
    line: int | None
    column: int | None
    filename: str | bytes | None
    length: int | None
    record: int | None
    field: int | None
    def __init__(self, message: str, offset: int | None = None, line: int | None = None,
                 column: int | None = None, filename: str | bytes | None = None,
                 length: int | None = None, record: int | None = None,
                 field: int | None = None) -> None: ...

class InvalidInteger(Error, ValueError):
    kind: ClassVar[str]

class Overflow(Error, OverflowError):
    kind: ClassVar[str]
