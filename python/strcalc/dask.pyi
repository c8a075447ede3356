# The types of strcalc.dask, for type checkers.
import os
from collections.abc import Iterable
from typing import Any

from dask.delayed import Delayed

__all__ = ["sum_files"]

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

def sum_files(paths: _Path | Iterable[_Path], blocksize: int | str = "64MiB",
              **storage_options: Any) -> list[Delayed]: ...
