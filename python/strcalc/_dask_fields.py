"""strcalc.dask.sum_fields: the field sums of CSV and TSV files on a Dask
cluster, exact whatever the block size.

One task per file reads its header (with header=True) and chooses the
fields; one task per block reads the block (through fsspec) and summarizes
it, returning only the block's small summary, whatever quotes or records
cross its edges; one task per file combines the summaries, in order, into
exactly what strcalc.sum_fields gives for the whole file, reading again the
few bytes around a block's edge that the summaries do not hold.
"""

import os as _os

import dask as _dask
import fsspec as _fsspec
from dask.base import tokenize as _tokenize
from dask.utils import parse_bytes as _parse_bytes

from strcalc import _dask_files as _files
from strcalc import _fields
from strcalc import _strcalc

__all__ = ["sum_fields"]


def sum_fields(paths, fields, blocksize="64MiB", *, delimiter=",", header=False, na=(),
               decimal_comma=False, thousands=None, **storage_options):
    """One dask.delayed value per file of `paths` (a list, or one path or
    URL), each computing to what strcalc.sum_fields gives for that file: a
    dict of the fields' sums keyed as `fields` gives them, or
    strcalc.InvalidInteger, strcalc.Overflow or an OSError with the file's
    name as its `filename`. The keywords are sum_fields' own; `blocksize` is
    the bytes read and summarized per task (an int, or a text such as
    "64MiB"), and the sums never depend on it; `storage_options` go to
    fsspec."""
    selection = _fields.Selection(fields, delimiter, header, na, decimal_comma, thousands)
    if isinstance(paths, (str, bytes, _os.PathLike)):
        paths = [paths]
    size = _parse_bytes(blocksize) if isinstance(blocksize, str) else int(blocksize)
    if size < 1:
        raise ValueError(f"blocksize must be 1 byte or more, not {blocksize!r}")
    return [_file_sums(_os.fsdecode(_os.fspath(path)), selection, size, storage_options)
            for path in paths]


def _file_sums(name, selection, blocksize, storage_options):
    fs, path = _fsspec.core.url_to_fs(name, **storage_options)
    try:
        length = fs.size(path)
    except OSError as error:
        return _dask.delayed(_files._raise, pure=True)(_files._named(error, name))
    # Named for the file's contents as the storage identifies them, so that
    # a file that changed is read again; each task that reads the file
    # checks that it is still that version.
    key = _files._storage_key(fs, path)
    try:
        version = _files._stored_version(fs, path)
    except OSError as error:
        return _dask.delayed(_files._raise, pure=True)(_files._named(error, name))
    token = _tokenize(fs.protocol, path, key, version, length, blocksize, selection.spec(),
                      selection.keys)
    chosen = _dask.delayed(_choose)(fs, path, name, selection,
                                    dask_key_name=f"strcalc-fields-header-{token}")
    if length is None:
        return _dask.delayed(_sum_in_order)(fs, path, name, selection, chosen, blocksize,
                                            dask_key_name=f"strcalc-fields-{token}")
    starts = range(0, length, blocksize) if length > 0 else [0]
    summaries = [
        _dask.delayed(_summarize_block)(fs, path, name, offset,
                                        min(blocksize, length - offset), selection, chosen,
                                        version,
                                        dask_key_name=f"strcalc-fields-summary-{token}-{index}")
        for index, offset in enumerate(starts)
    ]
    return _dask.delayed(_combine)(fs, path, name, summaries, selection, chosen, version,
                                   dask_key_name=f"strcalc-fields-{token}")


def _choose(fs, path, name, selection):
    """(the selected fields from 0, the header's names) of the file."""
    if not selection.needs_header() and not selection.header:
        return selection.indices, []
    names = _fields.header_names(
        selection, lambda want: _files._read(fs, path, name, 0, want, exact=False))
    return selection.resolve(names), names


def _summarize_block(fs, path, name, offset, length, selection, chosen, version):
    _files._check_version(fs, path, name, version)
    return _strcalc.summarize_fields(_files._read(fs, path, name, offset, length), offset,
                                     selection.spec(chosen[0]))


def _finish(outcome, name, selection, chosen):
    try:
        return _fields.result(outcome, name, selection, chosen[1])
    except OSError as error:
        raise _files._named(error, name) from None


def _combine(fs, path, name, summaries, selection, chosen, version):
    def reread(offset, length):
        return _files._read(fs, path, name, offset, length)

    # Every block was read from this version; so is what is read again.
    _files._check_version(fs, path, name, version)
    try:
        outcome = _strcalc.combine_fields(summaries, selection.spec(chosen[0]), reread)
    finally:
        _files._check_version(fs, path, name, version)
    return _finish(outcome, name, selection, chosen)


def _sum_in_order(fs, path, name, selection, chosen, blocksize):
    """A source that does not tell its size: its blocks summarized in
    order, in one task."""
    spec = selection.spec(chosen[0])
    summaries = []
    offset = 0
    try:
        with fs.open(path, "rb") as file:
            while True:
                part = file.read(blocksize)
                if not part and summaries:
                    break
                summaries.append(_strcalc.summarize_fields(part, offset, spec))
                offset += len(part)
                if not part:
                    break
    except OSError as error:
        raise _files._named(error, name) from None

    def reread(at, length):
        return _files._read(fs, path, name, at, length)

    return _finish(_strcalc.combine_fields(summaries, spec, reread), name, selection, chosen)
