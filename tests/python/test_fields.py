"""The field sums against an independent model (field_model.py) on random
CSV and TSV texts (random_csv.py): the program (strcalc -f, on several
thread counts and through a pipe), strcalc.sum_fields (on the path and on
the bytes) and strcalc.dask.sum_fields (blocks of a few bytes to a few
hundred) agree with it byte for byte, error positions included. Then what
sum_fields takes and gives: keys, types, errors, pickling.

STRCALC_FIELD_TEXTS sets how many random texts (a few hundred by default;
thousands for a long run)."""

import decimal
import os
import pickle
import random
import subprocess

import pytest

import field_model
import random_csv
import strcalc

TEXTS = int(os.environ.get("STRCALC_FIELD_TEXTS", "300"))
PROGRAM = os.path.join(os.environ.get("STRCALC_BUILD_DIR", ""), "strcalc")


def message_of(model, data, failure):
    """A failure's message as the program and Python give it, unescaped:
    "field N" and, with a header, the field's name before the library's."""
    if failure.field is None:
        return failure.message
    prefix = b"field %d" % failure.field
    header = model.header(data) if model.options.header else []
    if failure.field <= len(header):
        prefix += b' ("' + header[failure.field - 1] + b'")'
    return prefix + b": " + failure.message


def program_expects(model, data, name):
    """(stdout, stderr, status) that the program must give on `data`."""
    try:
        names, totals, chosen = model.sum(data)
    except field_model.Failure as failure:
        line, column = failure.place(data)
        text = f"{name}:{line}:{column}: ".encode() + message_of(model, data, failure)
        return b"", ("strcalc: " + field_model.escaped(text) + "\n").encode(), 1
    delimiter = model.options.delimiter
    out = b""
    if names is not None:
        out += delimiter.join(_csv_field(n, delimiter) for n in names) + b"\n"
    out += delimiter.join(field_model.text_of(u, s, model.options.decimal_comma).encode()
                          for u, s in totals) + b"\n"
    return out, b"", 0


def _csv_field(name, delimiter):
    if any(c in name for c in (delimiter, b'"', b"\r", b"\n")):
        return b'"' + name.replace(b'"', b'""') + b'"'
    return name


def python_expects(model, data):
    """The dict that sum_fields must return, or the Failure it must raise
    (with its message as Python shows it)."""
    try:
        _, totals, _ = model.sum(data)
    except field_model.Failure as failure:
        failure.shown = field_model.escaped(message_of(model, data, failure))
        return failure
    return {key: field_model.as_python(u, s) for key, (u, s) in zip(model.options.fields, totals)}


def check_python(got, expected, data, filename):
    """`got` is sum_fields' dict or the exception it raised."""
    if isinstance(expected, field_model.Failure):
        assert isinstance(got, strcalc.Error), got
        cls = strcalc.InvalidInteger if expected.kind == "ValueError" else strcalc.Overflow
        assert type(got) is cls, (got, expected.message)
        line, column = expected.place(data)
        assert (got.offset, got.line, got.column, got.record, got.field, got.filename) == \
            (expected.offset, line, column, expected.record, expected.field, filename), \
            (repr(got), expected.message)
        assert got.msg == expected.shown, (got.msg, expected.shown)
        return
    assert not isinstance(got, BaseException), (repr(got), expected)
    assert list(got) == list(expected)
    for key, value in expected.items():
        assert type(got[key]) is type(value) and str(got[key]) == str(value), (key, got, expected)


def outcome(call):
    try:
        return call()
    except strcalc.Error as error:
        return error


def random_cases(seed, count):
    rng = random.Random(seed)
    for index in range(count):
        yield index, rng, *random_csv.random_csv(rng)


@pytest.mark.skipif(not os.access(PROGRAM, os.X_OK), reason="the program is not built")
def test_program_agrees_with_the_model(tmp_path):
    for index, rng, data, options in random_cases(32, TEXTS):
        model = field_model.Model(options)
        path = tmp_path / f"t{index}.csv"
        path.write_bytes(data)
        out, err, status = program_expects(model, data, str(path))
        threads = rng.choice(["1", "2", "3", "8"])
        ran = subprocess.run([PROGRAM, "-j", threads] + options.program_args() + [str(path)],
                             capture_output=True)
        context = (data, options, threads)
        assert (ran.stdout, ran.stderr, ran.returncode) == (out, err, status), context
        if index % 4 == 0:
            piped = subprocess.run([PROGRAM] + options.program_args() + ["-"], input=data,
                                   capture_output=True)
            out, err, status = program_expects(model, data, "(standard input)")
            assert (piped.stdout, piped.stderr, piped.returncode) == (out, err, status), context


def test_sum_fields_agrees_with_the_model(tmp_path):
    for index, rng, data, options in random_cases(33, TEXTS):
        model = field_model.Model(options)
        expected = python_expects(model, data)
        path = tmp_path / f"t{index}.csv"
        path.write_bytes(data)
        threads = rng.choice([None, 1, 2, 5])
        got = outcome(lambda: strcalc.sum_fields(path, options.fields, threads=threads,
                                                 **options.keywords()))
        check_python(got, expected, data, str(path))
        got = outcome(lambda: strcalc.sum_fields(bytearray(data), options.fields,
                                                 **options.keywords()))
        check_python(got, expected, data, None)
        if not isinstance(expected, field_model.Failure):
            model.check_cutting(data)


def test_dask_sum_fields_agrees_with_the_model_for_any_block_size(tmp_path):
    dask = pytest.importorskip("dask", reason="Debian: python3-dask")
    pytest.importorskip("fsspec", reason="Debian: python3-fsspec")
    import strcalc.dask
    paths, expected, options_of = [], [], []
    for index, rng, data, options in random_cases(34, max(TEXTS // 3, 10)):
        path = tmp_path / f"t{index}.csv"
        path.write_bytes(data)
        paths.append((path, data, rng.choice([1, 2, 3, 7, 64, 500])))
        expected.append(python_expects(field_model.Model(options), data))
        options_of.append(options)
    for (path, data, blocksize), want, options in zip(paths, expected, options_of):
        sums = strcalc.dask.sum_fields([str(path)], options.fields, blocksize=blocksize,
                                       **options.keywords())
        got = outcome(lambda: dask.compute(*sums, scheduler="sync")[0])
        check_python(got, want, data, str(path))


def test_keys_values_and_their_types():
    text = b"id,price,qty\n1,1.10,2\n2,2.20,3\n"
    assert strcalc.sum_fields(text, ["price", "qty"], header=True) == \
        {"price": decimal.Decimal("3.30"), "qty": 5}
    got = strcalc.sum_fields(text, [2, "id"], header=True)
    assert list(got) == [2, "id"] and str(got[2]) == "3.30" and type(got["id"]) is int
    assert strcalc.sum_fields(b"12,50;x\n", 1, delimiter=";", decimal_comma=True) == \
        {1: decimal.Decimal("12.50")}
    assert strcalc.sum_fields(b'"1,234.5"\n', [1], thousands=",") == \
        {1: decimal.Decimal("1234.5")}
    assert strcalc.sum_fields(b"NA\n-\n7\n", [1], na=("NA", "-")) == {1: 7}
    assert strcalc.sum_fields(b"", [1, 2]) == {1: 0, 2: 0}


def test_a_path_of_every_kind(tmp_path):
    path = tmp_path / "t.csv"
    path.write_bytes(b"a\tb\n1\t2.5\n")
    for source in (path, str(path), os.fsencode(path)):
        if isinstance(source, bytes):
            # bytes are a text, as for strcalc.add, not a path.
            continue
        assert strcalc.sum_fields(source, ["b"], delimiter="\t", header=True) == \
            {"b": decimal.Decimal("2.5")}
    with pytest.raises(FileNotFoundError):
        strcalc.sum_fields(tmp_path / "missing.csv", [1])


@pytest.mark.parametrize("fields, keywords, error", [
    ([], {}, ValueError),
    ([0], {}, ValueError),
    (["price"], {}, ValueError),
    ([1, 1], {}, ValueError),
    ([True], {}, TypeError),
    ([1], {"delimiter": ";;"}, ValueError),
    ([1], {"decimal_comma": True}, ValueError),
    ([1], {"thousands": "."}, ValueError),
    (["nope"], {"header": True}, ValueError),
])
def test_what_it_refuses(fields, keywords, error):
    with pytest.raises(error):
        strcalc.sum_fields(b"price,qty\n1,2\n", fields, **keywords)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_errors_and_summaries_pickle_whole(protocol, tmp_path):
    path = tmp_path / "bad.csv"
    path.write_bytes(b"id,price\n1,2\n2,12.5x\n")
    with pytest.raises(strcalc.InvalidInteger) as raised:
        strcalc.sum_fields(path, ["price"], header=True)
    error = raised.value
    again = pickle.loads(pickle.dumps(error, protocol))
    assert type(again) is strcalc.InvalidInteger
    assert str(again) == str(error)
    assert str(error).endswith('field 2 ("price"): invalid number: 12.5x')
    assert (again.offset, again.line, again.column, again.record, again.field, again.filename) \
        == (15, 3, 3, 3, 2, str(path))
    summary = strcalc._strcalc.summarize_fields(b'1,"a\n', 0, (b",", False, [], False, None,
                                                               [0], []))
    assert pickle.loads(pickle.dumps(summary, protocol)) == summary


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no named pipes here")
def test_a_named_pipe_with_a_header_is_read_once(tmp_path):
    import threading
    path = tmp_path / "pipe"
    for fields, expected in ((["b", "a"], {"b": decimal.Decimal("6.5"), "a": 4}),
                             ([2], {2: decimal.Decimal("6.5")})):
        os.mkfifo(path)
        writer = threading.Thread(target=path.write_bytes, args=(b"a,b\n1,2.5\n3,4\n",))
        writer.start()
        try:
            assert strcalc.sum_fields(path, fields, header=True) == expected
        finally:
            writer.join(timeout=10)
            path.unlink()


def assert_module_as_program(args, cwd, stdin):
    """python -m strcalc gives what the program gives, with `stdin` piped:
    the same status, output and errors (its own name in the pointer to
    --help)."""
    import sys
    module = subprocess.run([sys.executable, "-m", "strcalc"] + args, cwd=cwd, input=stdin,
                            capture_output=True)
    program = subprocess.run([PROGRAM] + args, cwd=cwd, input=stdin, capture_output=True)
    assert (module.returncode, module.stdout) == (program.returncode, program.stdout)
    pointer = f"Try '{os.path.basename(sys.executable)} -m strcalc --help'".encode()
    assert module.stderr == program.stderr.replace(b"Try 'strcalc --help'", pointer)


@pytest.mark.skipif(not os.access(PROGRAM, os.X_OK), reason="the program is not built")
@pytest.mark.parametrize("args", [
    ["-H", "-f", "price,qty", "orders.csv"], ["-f", "3,1", "orders.csv"],
    ["-Hf", "price", "--total", "orders.csv", "orders.csv"], ["-H", "-f", "2", "-"],
    ["-f", "0", "x"], ["-H", "-f", "nope", "orders.csv"], ["-d", "ab", "-f", "1", "x"],
    ["-f1", "-e", "1.5", "-e", "x"], ["-f", "1", "--tsv", "--decimal-comma", "-e", "0,5"],
    ["-d,", "-e", "1"], ["-H", "-f", "price", "bad.csv"], ["-f", "1", "missing.csv"],
    ["--total", "-f", "1", "-e", "9" * 38, "-e", "1"],
])
def test_python_m_strcalc_as_the_program(args, tmp_path):
    (tmp_path / "orders.csv").write_bytes(b'id,price,qty\n1,12.50,2\n2,"0.25",1\n')
    (tmp_path / "bad.csv").write_bytes(b"id,price\n1,2\n2,12.5x\n")
    assert_module_as_program(args, tmp_path, b"a,b\n1,2.5\n")


@pytest.mark.skipif(not os.access(PROGRAM, os.X_OK), reason="the program is not built")
@pytest.mark.parametrize("args", [
    ["-H", "-f", "b,1", "-"], ["-H", "-f", "c,2-3", "-"], ["-H", "-f", "zz,1", "-"],
    ["-H", "-f", "zz", "-"], ["-H", "-f", "a,1-2", "-"], ["-H", "-f", "a,4", "-"],
    ["-H", "-f", "3,a", "--total", "-", "rows.csv"], ["-H", "-f", "b,1", "-", "bad.csv"],
])
def test_python_m_strcalc_reads_a_piped_header_as_the_program(args, tmp_path):
    # Standard input is a pipe, read once: the items, names and numbers
    # mixed, are chosen by the header's names as the text goes by.
    (tmp_path / "rows.csv").write_bytes(b"a,b,c\n1,2,3\n")
    (tmp_path / "bad.csv").write_bytes(b"a,b,c\n1,2,3\n4,x,6\n")
    assert_module_as_program(args, tmp_path, b"a,b,c\n1,2.5,3\n4,5,6.25\n")


PSEUDO_FILES = [name for name in ("/sys/class/net/lo/mtu", "/proc/sys/kernel/pid_max")
                if os.path.exists(name)]


@pytest.mark.skipif(not PSEUDO_FILES, reason="no /sys or /proc files to read")
@pytest.mark.parametrize("threads", [1, 4, None])
def test_sum_fields_of_files_whose_size_does_not_tell_their_length(threads):
    # A /sys file says 4096 bytes whatever it holds, a /proc one 0: each is
    # read to its end, as the program and sum_file read it.
    for name in PSEUDO_FILES:
        with open(name, "rb") as file:
            want = int(file.read())
        assert strcalc.sum_fields(name, [1], threads=threads) == {1: want}
        if os.access(PROGRAM, os.X_OK):
            assert subprocess.run([PROGRAM, "-f", "1", name], capture_output=True,
                                  check=True).stdout == b"%d\n" % want
