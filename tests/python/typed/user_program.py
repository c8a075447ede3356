"""A user's program, typed, that calls every public function of strcalc:
`mypy --strict` must pass on it with the package's own types alone."""

import io
import pickle
import sys
from pathlib import Path

import dask
import strcalc
import strcalc.dask


def sums(path: Path) -> list[int]:
    got: list[int] = [strcalc.add("1,2"), strcalc.add(b"3"), strcalc.add(bytearray(b"4")),
                      strcalc.add(memoryview(b"5"))]
    got.append(strcalc.sum_file(path))
    got.append(strcalc.sum_file(str(path), threads=2))
    got.append(strcalc.sum_file(bytes(path), threads=None))
    with open(path, "rb") as file:
        got.append(strcalc.sum_file(file))
    got.append(strcalc.sum_file(io.BytesIO(b"1,2")))
    got.append(strcalc.sum_file(sys.stdin.buffer))
    return got


def streamed(parts: list[bytes]) -> int:
    total = strcalc.StreamSum()
    for part in parts:
        if not total.feed(part):
            break
    resumed: strcalc.StreamSum = pickle.loads(pickle.dumps(total))
    return resumed.finish()


def summarized(text: bytes) -> int:
    summaries: list[strcalc.Summary] = [strcalc.summarize(text[:3]),
                                        strcalc.summarize(text[3:], offset=3)]
    first = summaries[0]
    sizes: int = first.offset + first.length + first.line_feeds
    again = strcalc.Summary.from_bytes(first.to_bytes())
    assert again == first and hash(again) == hash(first) and not first.failed and sizes >= 0

    def reread(offset: int, length: int) -> bytes:
        return text[offset:offset + length]

    return strcalc.combine(summaries, reread=reread) + strcalc.combine(iter(summaries))


def where(text: str) -> str:
    try:
        strcalc.add(text)
    except strcalc.InvalidInteger as error:
        place: tuple[int | None, int | None, int | None, int | None] = (
            error.offset, error.line, error.column, error.length)
        name: str | bytes | None = error.filename
        kind: str | None = error.kind
        return f"{error.msg} {place} {name!r} {kind}"
    except strcalc.Overflow as error:
        return str(error)
    except strcalc.Error as error:
        return repr(error)
    return strcalc.__version__


def on_dask(paths: list[str]) -> tuple[int, ...]:
    delayed_sums = strcalc.dask.sum_files(paths, blocksize="16MiB")
    one = strcalc.dask.sum_files(Path("a.txt"), blocksize=1 << 20, anon=True)
    totals: tuple[int, ...] = dask.compute(*delayed_sums, *one)
    return totals


made: strcalc.Error = strcalc.Overflow("over- or underflow", 0, 1, 1, "a.txt", 3)
print(sums(Path("numbers.txt")), streamed([b"1,", b"2"]), summarized(b"1,2\n3"),
      where("1,x"), made, strcalc.__all__)
