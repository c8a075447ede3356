# The types of strcalc.dask, for type checkers.
import os
from collections.abc import Iterable
from typing import Any

from dask.delayed import Delayed

__all__ = ["sum_files", "sum_fields"]

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

def sum_files(paths: _Path | Iterable[_Path], blocksize: int | str = "64MiB",
              **storage_options: Any) -> list[Delayed]: ...

def sum_fields(paths: _Path | Iterable[_Path], fields: int | str | Iterable[int | str],
               blocksize: int | str = "64MiB", *, delimiter: str | bytes = ",",
               header: bool = False, na: str | bytes | Iterable[str | bytes] = (),
               decimal_comma: bool = False, thousands: str | bytes | None = None,
               **storage_options: Any) -> list[Delayed]: ...
