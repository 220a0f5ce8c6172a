"""norix.open: the stream written equals compress's, pieces of any size,
text mode, paths and file objects, the file layer's errors, early close and
bounded memory."""

import builtins
import errno
import functools
import hashlib
import io
import itertools
import os
import shutil

import pytest

import norix
from conftest import BLOCK_SIZE, measures_memory, run_python, words

ODD_SIZES = [1, 7, 4093, 65537, (1 << 20) + 3, 0, 2]


@functools.cache
def two_blocks():
    data = words(BLOCK_SIZE + (2 << 20), seed=4)
    return data, norix.compress(data, 1)


def pieces(data, sizes):
    position = 0
    for size in itertools.cycle(sizes):
        if position >= len(data):
            return
        yield data[position : position + size]
        position += size


@pytest.mark.parametrize("level", [0, 4])
def test_writing_in_odd_pieces_gives_the_stream_of_compress(level):
    data, _ = two_blocks()
    target = io.BytesIO()
    with norix.open(target, "wb", level=level) as file:
        for piece in pieces(memoryview(data), ODD_SIZES):
            assert file.write(piece) == len(piece)
    assert target.getvalue() == norix.compress(data, level)


def read_all(read, sizes):
    got = []
    for size in itertools.cycle(sizes):
        piece = read(size)
        if size and not piece:
            return b"".join(got)
        got.append(piece)


def readinto(read_into):
    def read(size):
        buffer = bytearray(size)
        return bytes(buffer[: read_into(buffer)])
    return read


READERS = {
    "read": lambda file: file.read,
    "read1": lambda file: file.read1,
    "readinto": lambda file: readinto(file.readinto),
    "readinto1": lambda file: readinto(file.readinto1),
}


@pytest.mark.parametrize("reader", READERS.values(), ids=READERS.keys())
def test_reading_in_odd_pieces_restores_the_data(reader):
    data, stream = two_blocks()
    with norix.open(io.BytesIO(stream)) as file:
        assert file.peek(1)[:1] == data[:1]
        assert read_all(reader(file), ODD_SIZES) == data
        assert file.read() == b""


def test_whole_reads_and_the_empty_stream():
    data, stream = two_blocks()
    assert norix.open(io.BytesIO(stream)).read() == data
    assert norix.open(io.BytesIO(b"")).read() == b""
    target = io.BytesIO()
    norix.open(target, "wb").close()
    assert target.getvalue() == b""


def test_a_corpus_file_written_through_open_is_the_library_stream(corpus_file):
    data, digests = corpus_file("xml")
    target = io.BytesIO()
    with norix.open(target, "wb", level=2) as file:
        shutil.copyfileobj(io.BytesIO(data), file)
    assert hashlib.sha256(target.getvalue()).hexdigest() == digests[2]


@pytest.mark.parametrize("encoding, newline", [("utf-8", None), ("utf-16-le", "\r\n")])
def test_text_mode(encoding, newline):
    lines = [f"line {n}: ünïcødé ✓ {'x' * (n % 70)}\n" for n in range(20_000)]
    target = io.BytesIO()
    with norix.open(target, "wt", encoding=encoding, newline=newline) as file:
        file.writelines(lines)
    assert norix.decompress(target.getvalue(), 1 << 24) == "".join(lines).replace(
        "\n", newline or "\n").encode(encoding)
    target.seek(0)
    with norix.open(target, "rt", encoding=encoding, newline=newline) as file:
        assert [line.replace("\r\n", "\n") for line in file] == lines


TARGETS = {
    "str_path": lambda path: str(path),
    "pathlib_path": lambda path: path,
    "bytes_path": lambda path: bytes(path),
}


@pytest.mark.parametrize("make", TARGETS.values(), ids=TARGETS.keys())
def test_paths_are_opened_and_closed(tmp_path, make):
    data, stream = two_blocks()
    path = tmp_path / "data.nx"
    with norix.open(make(path), "wb", level=1) as file:
        file.write(data)
        assert file.name == os.fspath(make(path))
    assert path.read_bytes() == stream
    with norix.open(make(path)) as file:
        assert file.read() == data
    with pytest.raises(FileExistsError):
        norix.open(make(path), "xb")


def test_file_objects_stay_open(tmp_path):
    data, stream = two_blocks()
    with builtins.open(tmp_path / "data.nx", "wb") as raw:
        with norix.open(raw, "wb", level=1) as file:
            file.write(data)
            assert file.name == raw.name
        assert not raw.closed
    with builtins.open(tmp_path / "data.nx", "rb") as raw:
        with norix.open(raw) as file:
            restored = io.BytesIO()
            shutil.copyfileobj(file, restored)
        assert not raw.closed
    assert restored.getvalue() == data


class FailingFile(io.RawIOBase):
    """A file whose read or write fails with ENOSPC after `budget` bytes."""

    def __init__(self, content=b"", budget=0):
        super().__init__()
        self._content = io.BytesIO(content)
        self._budget = budget

    def _spend(self, size):
        self._budget -= size
        if self._budget < 0:
            raise OSError(errno.ENOSPC, "no space left")

    def readinto(self, buffer):
        count = self._content.readinto(buffer)
        self._spend(count)
        return count

    def write(self, data):
        self._spend(len(data))
        return len(data)


def test_the_file_layer_errors_come_through_as_raised():
    data, stream = two_blocks()
    with pytest.raises(OSError) as raised:
        with norix.open(FailingFile(budget=100_000), "wb") as file:
            file.write(data)
    assert raised.value.errno == errno.ENOSPC
    with norix.open(FailingFile(stream, budget=len(stream) // 2)) as file:
        with pytest.raises(OSError) as raised:
            file.read()
    assert raised.value.errno == errno.ENOSPC
    with pytest.raises(FileNotFoundError):
        norix.open("/nonexistent/data.nx")


def test_closing_early_stops_reading():
    data, stream = two_blocks()
    source = io.BytesIO(stream)
    file = norix.open(source)
    assert file.read(10) == data[:10]
    file.close()
    assert file.closed
    assert source.tell() < len(stream)  # the second block was never read
    with pytest.raises(ValueError):
        file.read(1)


def test_a_file_left_open_is_finished_when_python_exits(tmp_path):
    path = tmp_path / "left-open.nx"
    run_python("""
        import sys, norix
        file = norix.open(sys.argv[1], "wb", level=1)
        file.write(b"left open " * 100_000)
    """, path)
    assert path.read_bytes() == norix.compress(b"left open " * 100_000, 1)


def test_a_forked_child_exits_and_leaves_the_streams_to_the_parent(tmp_path):
    # The child's copies of open files, whose worker threads stayed in the
    # parent, are closed without writing; the child exits normally.
    printed = run_python("""
        import io, os, signal, sys, time, norix
        data = bytes(range(256)) * 80_000
        with open(sys.argv[2], "wb") as file:
            file.write(norix.compress(data))
        writer = norix.open(sys.argv[1], "wb", threads=2)
        writer.write(data[:5_000_000])
        reader = norix.open(sys.argv[2], threads=2)
        reader.read(10)
        text = norix.open(io.BytesIO(), "wt")
        text.write("in the parent")
        child = os.fork()
        if child == 0:
            print("child", writer.closed, reader.closed, text.closed, flush=True)
            sys.exit(0)  # the interpreter's own exit, finalisers and all
        deadline = time.monotonic() + 30
        while os.waitpid(child, os.WNOHANG) == (0, 0):
            if time.monotonic() > deadline:
                os.kill(child, signal.SIGKILL)
                print("hung")
                break
            time.sleep(0.01)
        else:
            print("exited")
        writer.write(data[5_000_000:])
        writer.close()
        print(open(sys.argv[1], "rb").read() == norix.compress(data),
              reader.read() == data[10:])
    """, tmp_path / "written.nx", tmp_path / "read.nx")
    assert printed == ["child", "True", "True", "True", "exited", "True", "True"]


BAD_USES = {
    "append_mode": (lambda: norix.open(io.BytesIO(), "ab"), ValueError),
    "text_and_binary": (lambda: norix.open(io.BytesIO(), "rtb"), ValueError),
    "encoding_in_binary": (lambda: norix.open(io.BytesIO(), "rb", encoding="utf-8"), ValueError),
    "not_a_file": (lambda: norix.open(42), TypeError),
    "level_5": (lambda: norix.open(io.BytesIO(), "wb", level=5), ValueError),
    "threads_minus_1": (lambda: norix.open(io.BytesIO(), "rb", threads=-1), ValueError),
    "read_a_writer": (lambda: norix.open(io.BytesIO(), "wb").read(), io.UnsupportedOperation),
    "write_a_reader": (lambda: norix.open(io.BytesIO()).write(b"x"), io.UnsupportedOperation),
    "write_text_to_binary": (lambda: norix.open(io.BytesIO(), "wb").write("x"), TypeError),
    "text_from_the_file": (lambda: norix.open(io.StringIO("abc")).read(), TypeError),
}


@pytest.mark.parametrize("call, error", BAD_USES.values(), ids=BAD_USES.keys())
def test_bad_uses_are_refused(call, error):
    with pytest.raises(error):
        call()


# Calls that norix.open refuses before it opens the path.
BAD_OPENS = {
    "level_9": {"mode": "wb", "level": 9},
    "level_text": {"mode": "wb", "level": "2"},
    "threads_minus_1": {"mode": "wb", "threads": -1},
    "exclusive_level_9": {"mode": "xb", "level": 9},
    "exclusive_text_threads": {"mode": "xt", "threads": 1.0},
    "append": {"mode": "ab"},
    "unknown_encoding": {"mode": "wt", "encoding": "no-such-codec"},
    "bad_newline": {"mode": "wt", "newline": "\t"},
    "encoding_in_binary": {"mode": "wb", "encoding": "utf-8"},
}


@pytest.mark.parametrize("arguments", BAD_OPENS.values(), ids=BAD_OPENS.keys())
def test_a_refused_open_leaves_the_path_as_it_was(tmp_path, arguments):
    existing, absent = tmp_path / "existing.nx", tmp_path / "absent.nx"
    existing.write_bytes(b"kept")
    for path in (existing, absent):
        with pytest.raises((TypeError, ValueError, LookupError)) as raised:
            norix.open(path, **arguments)
        assert len(str(raised.value)) < 200
    assert existing.read_bytes() == b"kept"
    assert not absent.exists()


def test_closed_files_refuse_io():
    writer = norix.open(io.BytesIO(), "wb")
    writer.close()
    writer.close()
    with pytest.raises(ValueError):
        writer.write(b"x")


@measures_memory
def test_streams_hold_a_block_not_the_file():
    # 96 MiB through a writer into a sink that keeps only the count, and
    # back through a reader; the data exists only piece by piece.
    printed = run_python("""
        import io, norix
        piece = bytes(range(256)) * 4096
        stream = io.BytesIO()
        with norix.open(stream, "wb") as file:
            for n in range(96):
                file.write(n.to_bytes(4, "big") + piece[4:])
        stream.seek(0)
        total = 0
        with norix.open(stream) as file:
            while chunk := file.read(1 << 20):
                total += len(chunk)
        print(total, peak_mib())
    """)
    assert int(printed[0]) == 96 << 20
    assert int(printed[1]) < 96  # MiB at the peak: the work areas and a block
