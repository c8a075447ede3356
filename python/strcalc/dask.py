"""Exact sums of files on a Dask cluster.

    >>> import dask, strcalc.dask
    >>> sums = strcalc.dask.sum_files(["s3://bucket/a.txt", "s3://bucket/b.txt"])
    >>> dask.compute(*sums)          # on the current client, or Dask's scheduler
    (4994265361, 12)

Each file is cut into blocks. One task per block reads it (through fsspec,
so any URL that the installed fsspec knows) and summarizes it on a worker,
returning only the block's small summary; one task per file combines the
summaries, in order, into exactly what strcalc.add gives for the whole file.
Where the failing piece's place depends on the sum coming into its block
(a run of 1s that overflows), that task reads that one block again to find
it. An error names the file (its `filename`). A worker lost mid-run changes
nothing: Dask runs its tasks again.

strcalc.dask.sum_fields does the same for the fields of CSV and TSV files,
as strcalc.sum_fields sums them.
"""

import errno as _errno
import os as _os
import uuid as _uuid

import dask as _dask
import fsspec as _fsspec
from dask.base import tokenize as _tokenize
from dask.utils import parse_bytes as _parse_bytes

import strcalc as _strcalc

__all__ = ["sum_files", "sum_fields"]


def sum_files(paths, blocksize="64MiB", **storage_options):
    """One dask.delayed value per file of `paths` (a list, or one path or
    URL), each computing to that file's sum or raising strcalc.InvalidInteger,
    strcalc.Overflow or an OSError, with the file's name as its `filename`.
    An empty file sums to 0. `blocksize` is the bytes read and summarized per
    task (an int, or a text such as "64MiB"); `storage_options` go to fsspec
    (credentials, endpoints)."""
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    size = _parse_bytes(blocksize) if isinstance(blocksize, str) else int(blocksize)
    if size < 1:
        raise ValueError(f"blocksize must be 1 byte or more, not {blocksize!r}")
    return [_file_sum(_os.fsdecode(_os.fspath(path)), size, storage_options) for path in paths]


def _file_sum(name, blocksize, storage_options):
    fs, path = _fsspec.core.url_to_fs(name, **storage_options)
    try:
        length = fs.size(path)
    except OSError as error:
        return _dask.delayed(_raise, pure=True)(_named(error, name))
    # The tasks are named for the file's contents as the storage identifies
    # them (modification time, checksum), so a file that changed is read
    # again, never taken from an earlier run's results.
    try:
        version = fs.ukey(path)
    except (OSError, NotImplementedError):
        version = _uuid.uuid4().hex
    token = _tokenize(fs.protocol, path, version, length, blocksize)
    if length is None:
        # A source that does not tell its size is read in order, in one task.
        return _dask.delayed(_sum_in_order)(fs, path, name, blocksize,
                                            dask_key_name=f"strcalc-sum-{token}")
    summaries = [
        _dask.delayed(_summarize_block)(fs, path, name, offset, min(blocksize, length - offset),
                                        dask_key_name=f"strcalc-summary-{token}-{index}")
        for index, offset in enumerate(range(0, length, blocksize))
    ]
    return _dask.delayed(_combine)(fs, path, name, summaries,
                                   dask_key_name=f"strcalc-sum-{token}")


def _named(error, name):
    """The OSError `error`, naming the file `name`."""
    if isinstance(error, FileNotFoundError) and error.errno is None:
        return FileNotFoundError(_errno.ENOENT, _os.strerror(_errno.ENOENT), name)
    if error.errno is not None and error.filename is None:
        return type(error)(error.errno, error.strerror, name)
    return error


def _raise(error):
    raise error


def _read(fs, path, name, offset, length):
    try:
        with fs.open(path, "rb") as file:
            file.seek(offset)
            data = file.read(length)
    except OSError as error:
        raise _named(error, name) from None
    if len(data) != length:
        raise OSError(_errno.EIO, f"the file is shorter than it was when the sum began "
                      f"({offset + len(data)} bytes, not {offset + length} or more)", name)
    return data


def _summarize_block(fs, path, name, offset, length):
    return _strcalc.summarize(_read(fs, path, name, offset, length), offset)


def _combine(fs, path, name, summaries):
    def reread(offset, length):
        return _read(fs, path, name, offset, length)

    try:
        return _strcalc.combine(summaries, reread=reread)
    except _strcalc.Error as error:
        raise error._with_filename(name) from None


def _sum_in_order(fs, path, name, blocksize):
    total = _strcalc.StreamSum()
    try:
        with fs.open(path, "rb") as file:
            while True:
                part = file.read(blocksize)
                if not part or not total.feed(part):
                    break
    except OSError as error:
        raise _named(error, name) from None
    try:
        return total.finish()
    except _strcalc.Error as error:
        raise error._with_filename(name) from None


# The field sums of CSV and TSV files, in a module of their own.
from strcalc._dask_fields import sum_fields  # noqa: E402
