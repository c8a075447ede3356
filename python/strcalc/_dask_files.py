"""What strcalc.dask's integer sums and field sums share: the names of a
file's tasks, its reads through fsspec, the checks that it is still the
version the sum began on, and the errors that name it as the caller did."""

import errno as _errno
import os as _os
import uuid as _uuid


def _storage_key(fs, path):
    """What names the tasks of a file for its contents as the storage
    identifies them (fsspec's ukey), or a key of its own for this run where
    the storage has none."""
    try:
        return fs.ukey(path)
    except (OSError, NotImplementedError):
        return _uuid.uuid4().hex


def _changed(name):
    """The error for a file that is no longer the version the sum began on,
    as the program says it."""
    return OSError(_errno.EIO, "file changed as we read it", name)


def _named(error, name):
    """The OSError `error`, naming the file `name`."""
    if isinstance(error, FileNotFoundError) and error.errno is None:
        return FileNotFoundError(_errno.ENOENT, _os.strerror(_errno.ENOENT), name)
    if error.errno is not None and error.filename != name:
        return type(error)(error.errno, error.strerror, name)
    return error


def _raise(error):
    raise error


# What a storage's description of a file says of its version, where it says
# it: its size, times, tags and checksums. (fsspec's ukey hashes the whole
# description, which need not read the same in another process.)
_VERSION_FIELDS = ("size", "mtime", "created", "ino", "LastModified", "last_modified",
                   "ETag", "etag", "md5", "md5Hash", "crc32c", "checksum", "generation",
                   "CRC", "date_time", "version_id", "VersionId")


def _stored_version(fs, path):
    info = fs.info(path)
    return tuple((field, repr(info[field])) for field in _VERSION_FIELDS if field in info)


def _check_version(fs, path, name, version):
    try:
        now = _stored_version(fs, path)
    except OSError as error:
        raise _named(error, name) from None
    if now != version:
        raise _changed(name)


def _read(fs, path, name, offset, length, exact=True):
    """The bytes [offset, offset + length) of the file; with `exact`, an
    OSError when it has fewer (otherwise up to that many)."""
    try:
        with fs.open(path, "rb") as file:
            file.seek(offset)
            data = file.read(length)
    except OSError as error:
        raise _named(error, name) from None
    if exact and len(data) != length:
        raise OSError(_errno.EIO, f"the file is shorter than it was when the sum began "
                      f"({offset + len(data)} bytes, not {offset + length} or more)", name)
    return data
