"""Exact sums of files on a Dask cluster.

    >>> import dask, strcalc.dask
    >>> sums = strcalc.dask.sum_files(["s3://bucket/a.txt", "s3://bucket/b.txt"])
    >>> dask.compute(*sums)          # on the current client, or Dask's scheduler
    (4994265361, 12)

Each file is cut into blocks. One task per block reads it (a local file in
place, by the library's own reading; any other through fsspec, so a URL
that the installed fsspec knows, which every worker must reach) and
summarizes it on a worker, returning only the block's small summary, after
checking that the file is still the version the sum began on; one task per
file combines the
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
import stat as _stat

import dask as _dask
import fsspec as _fsspec
from dask.base import tokenize as _tokenize
from dask.utils import parse_bytes as _parse_bytes
from fsspec.core import has_magic as _has_magic
from fsspec.implementations.local import LocalFileSystem as _LocalFileSystem

import strcalc as _strcalc
from strcalc._dask_files import _changed, _check_version, _named, _raise, _read, \
    _storage_key, _stored_version

__all__ = ["sum_files", "sum_fields"]


def sum_files(paths, blocksize="64MiB", **storage_options):
    """One dask.delayed value per file of `paths` (a list, or one path or
    URL), each computing to that file's sum or raising strcalc.InvalidInteger,
    strcalc.Overflow or an OSError, with the file's name as its `filename`.
    A name with a glob pattern ("data/part-*.txt") stands for the files it
    matches, in the sorted order of their names, as dask.dataframe.read_csv
    expands it; a pattern that matches nothing raises FileNotFoundError.
    An empty file sums to 0. `blocksize` is the bytes read and summarized per
    task (an int, or a text such as "64MiB"); `storage_options` go to fsspec
    (credentials, endpoints)."""
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    size = _parse_bytes(blocksize) if isinstance(blocksize, str) else int(blocksize)
    if size < 1:
        raise ValueError(f"blocksize must be 1 byte or more, not {blocksize!r}")
    names = []
    for path in paths:
        names += _expanded(_os.fsdecode(_os.fspath(path)), storage_options)
    return [_file_sum(name, size, storage_options) for name in names]


def _expanded(name, storage_options):
    """The names a glob pattern matches, sorted; any other name as it is."""
    if not _has_magic(name):
        return [name]
    fs, pattern = _fsspec.core.url_to_fs(name, **storage_options)
    matches = sorted(path for path in fs.glob(pattern) if not fs.isdir(path))
    if not matches:
        raise FileNotFoundError(_errno.ENOENT, "no file matches the pattern", name)
    if _is_local(fs) and "://" not in name:
        return matches
    return [fs.unstrip_protocol(path) for path in matches]


def _file_sum(name, blocksize, storage_options):
    fs, path = _fsspec.core.url_to_fs(name, **storage_options)
    if _is_local(fs):
        return _local_file_sum(_os.path.abspath(path), name, blocksize)
    try:
        length = fs.size(path)
    except OSError as error:
        return _dask.delayed(_raise, pure=True)(_named(error, name))
    # The tasks are named for the file's contents as the storage identifies
    # them (modification time, checksum), so a file that changed is read
    # again, never taken from an earlier run's results; each task checks
    # that the file is still that version.
    key = _storage_key(fs, path)
    try:
        version = _stored_version(fs, path)
    except OSError as error:
        return _dask.delayed(_raise, pure=True)(_named(error, name))
    token = _tokenize(fs.protocol, path, key, version, length, blocksize)
    if not length:
        # A source that does not tell its size, or says 0 (which a file made
        # as it is read may say), is read in order, in one task.
        return _dask.delayed(_sum_in_order)(fs, path, name, blocksize, version,
                                            dask_key_name=f"strcalc-sum-{token}")
    summaries = [
        _dask.delayed(_summarize_block)(fs, path, name, offset, min(blocksize, length - offset),
                                        version,
                                        dask_key_name=f"strcalc-summary-{token}-{index}")
        for index, offset in enumerate(range(0, length, blocksize))
    ]
    combined = _dask.delayed(_outcome_of)(_combine, fs, path, name, summaries, version,
                                          dask_key_name=f"strcalc-combine-{token}")
    return _dask.delayed(_given)(combined, dask_key_name=f"strcalc-sum-{token}")


def _is_local(fs):
    protocols = fs.protocol if isinstance(fs.protocol, (tuple, list)) else (fs.protocol,)
    return "file" in protocols and isinstance(fs, _LocalFileSystem)


def _local_version(path):
    """What tells a local file's version: as the program checks a file it
    read, its size and the times of its last changes; and which file it is."""
    status = _os.stat(path)
    return (status.st_size, status.st_mtime_ns, status.st_ctime_ns, status.st_ino,
            status.st_dev, _stat.S_ISREG(status.st_mode))


def _local_file_sum(path, name, blocksize):
    """A file of this machine's file system (which the workers must share):
    each block read in place by the library, as sum_file reads a file."""
    try:
        version = _local_version(path)
    except OSError as error:
        return _dask.delayed(_raise, pure=True)(_named(error, name))
    length, regular = version[0], version[-1]
    token = _tokenize("file", path, version, blocksize)
    if not regular or length == 0:
        # A pipe, a device, a file whose size reads as 0 (those of /proc):
        # read in order, to its end, in one task.
        return _dask.delayed(_sum_local_in_order)(path, name, version,
                                                  dask_key_name=f"strcalc-sum-{token}")
    summaries = [
        _dask.delayed(_summarize_local_block)(path, name, offset,
                                              min(blocksize, length - offset), version,
                                              dask_key_name=f"strcalc-summary-{token}-{index}")
        for index, offset in enumerate(range(0, length, blocksize))
    ]
    combined = _dask.delayed(_outcome_of)(_combine_local, path, name, summaries, version,
                                          dask_key_name=f"strcalc-combine-{token}")
    return _dask.delayed(_given)(combined, dask_key_name=f"strcalc-sum-{token}")


def _check_local_version(path, name, version):
    try:
        now = _local_version(path)
    except OSError as error:
        raise _named(error, name) from None
    if now != version:
        raise _changed(name)


def _summarize_local_block(path, name, offset, length, version):
    """The block's Summaries, of its consecutive pieces of 1 MiB: read and
    summarized a piece at a time, each byte comes from memory once."""
    _check_local_version(path, name, version)
    return _strcalc._strcalc.summarize_file(_os.fsencode(path), offset, length, name)


def _combine_local(path, name, summaries, version):
    def reread(offset, length):
        try:
            with open(path, "rb") as file:
                file.seek(offset)
                data = file.read(length)
        except OSError as error:
            raise _named(error, name) from None
        if len(data) != length:
            raise _changed(name)
        return data

    # Every block was read from this version; so is what is read again.
    _check_local_version(path, name, version)
    try:
        return _strcalc.combine((piece for block in summaries for piece in block),
                                reread=reread)
    except _strcalc.Error as error:
        raise error._with_filename(name) from None
    finally:
        _check_local_version(path, name, version)


def _sum_local_in_order(path, name, version):
    if version[-1]:
        _check_local_version(path, name, version)
    return _renamed(lambda: _strcalc.sum_file(path, threads=1), name)


def _renamed(call, name):
    """What `call` gives, its errors naming the file `name`."""
    try:
        return call()
    except _strcalc.Error as error:
        raise error._with_filename(name) from None
    except OSError as error:
        if error.filename is None:
            raise
        raise type(error)(error.errno, error.strerror, name) from None


# A task that fails has its arguments written to its worker's log: those of
# a file's combining task are every block's Summary. That task hands on its
# error as a value instead, and a task whose one argument is that small
# outcome raises it.
def _outcome_of(function, *args):
    try:
        return (function(*args), None)
    except (_strcalc.Error, OSError) as error:
        return (None, error)


def _given(outcome):
    value, error = outcome
    if error is not None:
        raise error
    return value


def _summarize_block(fs, path, name, offset, length, version):
    _check_version(fs, path, name, version)
    return _strcalc.summarize(_read(fs, path, name, offset, length), offset)


def _combine(fs, path, name, summaries, version):
    def reread(offset, length):
        return _read(fs, path, name, offset, length)

    _check_version(fs, path, name, version)
    try:
        return _strcalc.combine(summaries, reread=reread)
    except _strcalc.Error as error:
        raise error._with_filename(name) from None
    finally:
        _check_version(fs, path, name, version)


def _sum_in_order(fs, path, name, blocksize, version):
    _check_version(fs, path, name, version)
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
