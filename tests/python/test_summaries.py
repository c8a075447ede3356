"""strcalc.summarize and strcalc.combine against the library's own Add: random
texts cut into ranges at random points (ranges of 0 and 1 bytes, ranges with
no separator among them), the summaries pickled or not, combined with and
without a reread."""

import pickle
import random

import pytest

import strcalc
from checks import check, outcome_of
from texts import cuts, random_text

ROUNDS = 2000


@pytest.fixture
def rng():
    return random.Random(2025)


def summaries_of(rng, text, count, pickled):
    ranges = cuts(rng, text, count)
    summaries = []
    offset = 0
    for part in ranges:
        summary = strcalc.summarize(part, offset)
        assert (summary.offset, summary.length, summary.line_feeds) == \
            (offset, len(part), part.count(b"\n"))
        if pickled:
            again = pickle.loads(pickle.dumps(summary, rng.randrange(pickle.HIGHEST_PROTOCOL + 1)))
            assert again == summary and type(again) is strcalc.Summary
            summary = again
        summaries.append(summary)
        offset += len(part)
    return summaries


@pytest.mark.parametrize("pickled", [False, True])
def test_combined_with_a_reread(rng, pickled):
    for _ in range(ROUNDS):
        text = random_text(rng)
        summaries = summaries_of(rng, text, rng.randrange(0, 10), pickled)
        asked = []

        def reread(offset, length):
            asked.append((offset, length))
            return text[offset:offset + length]

        check(text, outcome_of(strcalc.combine, summaries, reread=reread), whole_text=False)
        assert len(asked) <= 1


@pytest.mark.parametrize("pickled", [False, True])
def test_combined_without_a_reread(rng, pickled):
    for _ in range(ROUNDS):
        text = random_text(rng)
        summaries = summaries_of(rng, text, rng.randrange(0, 10), pickled)
        check(text, outcome_of(strcalc.combine, summaries), whole_text=False,
              position_known=False)


def test_a_run_of_ones_that_overflows_where_the_sum_coming_in_says():
    # Where the block of 1s overflows moves with the sum that comes into it:
    # found by reading that block again.
    for start in (9223372036854775000, 9223372036854775700):
        text = b"%d\n" % start + b"1\n" * 2000
        cut = text.index(b"\n") + 1
        summaries = [strcalc.summarize(text[:cut]), strcalc.summarize(text[cut:], cut)]
        asked = []
        error = outcome_of(strcalc.combine, summaries,
                           reread=lambda o, n: asked.append((o, n)) or text[o:o + n])
        assert isinstance(error, strcalc.Overflow)
        line = 2 + (2**63 - 1 - start)
        assert (error.line, error.column, error.offset) == (line, 1, cut + 2 * (line - 2))
        assert len(asked) == 1
        error = outcome_of(strcalc.combine, summaries)
        assert isinstance(error, strcalc.Overflow) and error.offset is None


def test_what_the_reread_raises_passes_through():
    text = b"9223372036854775000\n" + b"1\n" * 2000
    summaries = [strcalc.summarize(text[:20]), strcalc.summarize(text[20:], 20)]

    def reread(offset, length):
        raise FileNotFoundError(2, "No such file or directory", "gone.txt")

    with pytest.raises(FileNotFoundError) as raised:
        strcalc.combine(summaries, reread=reread)
    assert raised.value.filename == "gone.txt"


def test_summaries_out_of_order():
    text = b"1,2,3,4,5"
    a, b = strcalc.summarize(text[:4]), strcalc.summarize(text[4:], 4)
    assert strcalc.combine([a, b]) == 15
    assert strcalc.combine(iter([a, b])) == 15
    assert strcalc.combine([]) == 0
    for wrong in ([b, a], [b], [a, a, b]):
        with pytest.raises(ValueError):
            strcalc.combine(wrong)
    with pytest.raises(TypeError):
        strcalc.combine([a, b"1"])


def test_summary_values():
    a = strcalc.summarize("1,2\n3", 10)
    assert (a.offset, a.length, a.line_feeds, a.failed) == (10, 5, 1, False)
    assert strcalc.summarize(b"1,x,2").failed
    assert a == strcalc.summarize(b"1,2\n3", 10)
    assert a != strcalc.summarize(b"1,2\n3", 11)
    assert a != "1,2\n3"
    assert strcalc.Summary.from_bytes(a.to_bytes()) == a
    assert hash(a) == hash(strcalc.Summary.from_bytes(a.to_bytes()))
    for junk in (b"", b"strcalc", a.to_bytes()[:-1], a.to_bytes() + b"\0"):
        with pytest.raises(ValueError):
            strcalc.Summary.from_bytes(junk)
