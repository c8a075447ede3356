"""A local file system that takes its time to open a file, registered as
slowfile://, so that a sum on a cluster runs long enough to lose a worker
in the middle of it. Workers import it by name when a task's file system
object reaches them."""

import time

import fsspec
from fsspec.implementations.local import LocalFileSystem

DELAY = 0.15


class SlowFileSystem(LocalFileSystem):
    protocol = "slowfile"

    @classmethod
    def _strip_protocol(cls, path):
        if isinstance(path, str) and path.startswith("slowfile://"):
            path = path[len("slowfile://"):]
        return super()._strip_protocol(path)

    def _open(self, path, mode="rb", **kwargs):
        time.sleep(DELAY)
        return super()._open(path, mode, **kwargs)


fsspec.register_implementation("slowfile", SlowFileSystem, clobber=True)
