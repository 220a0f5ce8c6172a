"""norix.open's files as Python's own compressed files behave: flush, tell,
seek and seekable, fileno, text in every encoding, tarfile's random access;
and norix.__version__."""

import functools
import gzip
import io
import logging
import os
import re
import tarfile

import pytest

import norix
from conftest import BLOCK_SIZE, REPO, words


@functools.cache
def block_and_more():
    data = words(BLOCK_SIZE + (1 << 20), seed=8)
    return data, norix.compress(data)


class FlushCounting(io.BytesIO):
    flushes = 0

    def flush(self):
        self.flushes += 1
        super().flush()


def test_flush_writes_every_finished_block_and_flushes_the_file():
    data, stream = block_and_more()
    target = FlushCounting()
    with norix.open(target, "wb") as file:
        file.write(data[:10_000_000])
        file.flush()
        assert (target.getvalue(), target.flushes) == (b"", 1)  # no block is finished
        # Taken at once; the encoder codes the block once a byte past it
        # has come, after this write has returned.
        file.write(data[10_000_000 : BLOCK_SIZE + 1])
        file.flush()
        assert target.getvalue() == norix.compress(data[:BLOCK_SIZE])
        assert target.flushes == 2
        file.write(data[BLOCK_SIZE + 1 :])
    assert target.getvalue() == stream


def test_a_log_flushed_per_record_is_the_stream_of_its_text(tmp_path):
    path = tmp_path / "log.nx"
    text = norix.open(path, "wt", encoding="utf-8")
    handler = logging.StreamHandler(text)
    logger = logging.getLogger("norix-test-log")
    logger.addHandler(handler)
    logger.propagate = False
    try:
        for n in range(3000):
            logger.warning("record %d", n)
    finally:
        logger.removeHandler(handler)
        text.close()
    expected = "".join(f"record {n}\n" for n in range(3000)).encode()
    assert path.read_bytes() == norix.compress(expected)


MIB = 1 << 20

# (offset, whence) in turn, each followed by a read of 7 bytes: forward by
# reading (across the 1 MiB that a skip reads at a time and the block's
# end), back by decoding again, from every end.
SEEKS = [
    (0, io.SEEK_CUR), (MIB - 1, io.SEEK_SET), (MIB, io.SEEK_CUR), (MIB + 1, io.SEEK_CUR),
    (100, io.SEEK_SET), (BLOCK_SIZE - 3, io.SEEK_SET), (-20, io.SEEK_CUR),
    (-10, io.SEEK_END), (0, io.SEEK_END), (-BLOCK_SIZE - 5, io.SEEK_END), (0, io.SEEK_SET),
]


@pytest.mark.parametrize("threads", [1, 2])
def test_reading_seeks_and_tells_as_a_file_of_the_data(threads):
    data, stream = block_and_more()
    reference = io.BytesIO(data)
    with norix.open(io.BytesIO(stream), threads=threads) as file:
        assert (file.seekable(), file.tell()) == (True, 0)
        for offset, whence in SEEKS:
            assert file.seek(offset, whence) == reference.seek(offset, whence)
            assert file.read(7) == reference.read(7)
            assert file.tell() == reference.tell()
        assert file.seek(len(data) + 10) == len(data)  # as gzip's: the end
        with pytest.raises(ValueError):
            file.seek(-1)
        with pytest.raises(ValueError):
            file.seek(0, 3)


class OneWay(io.RawIOBase):
    """A file that can only be read forward, as a pipe."""

    def __init__(self, content):
        self._content = io.BytesIO(content)

    def readable(self):
        return True

    def readinto(self, buffer):
        return self._content.readinto(buffer)


def test_a_file_that_cannot_seek_is_read_forward_only():
    data = words(100_000, seed=9)
    with norix.open(OneWay(norix.compress(data))) as file:
        assert file.seek(50_000) == 50_000
        assert file.read(10) == data[50_000:50_010]
        with pytest.raises(io.UnsupportedOperation):
            file.seek(10)


def test_writing_tells_and_seeks_forward_with_zeros():
    target = io.BytesIO()
    with norix.open(target, "wb") as file:
        assert (file.seekable(), file.tell(), file.write(b"abc"), file.tell()) == (True, 0, 3, 3)
        assert file.seek(10) == 10
        assert file.seek(MIB + 1, io.SEEK_CUR) == MIB + 11
        with pytest.raises(OSError):
            file.seek(5)
        with pytest.raises(ValueError):
            file.seek(0, io.SEEK_END)
        assert file.tell() == MIB + 11
    assert norix.decompress(target.getvalue(), 1 << 24) == b"abc" + bytes(MIB + 8)


def test_seekable_is_gzips_answer():
    for mode in ("rb", "wb"):
        content = io.BytesIO(gzip.compress(b"x")) if mode == "rb" else io.BytesIO()
        assert gzip.GzipFile(fileobj=content, mode=mode).seekable()
        assert norix.open(io.BytesIO(), mode).seekable()


def test_tarfile_reads_members_at_random(tmp_path):
    archive = io.BytesIO()
    members = {"first": words(300_000, seed=10), "second": words(5000, seed=11)}
    with tarfile.open(fileobj=archive, mode="w") as tar:
        for name, content in members.items():
            info = tarfile.TarInfo(name)
            info.size = len(content)
            tar.addfile(info, io.BytesIO(content))
    (tmp_path / "archive.tar.nx").write_bytes(norix.compress(archive.getvalue()))
    with norix.open(tmp_path / "archive.tar.nx") as file:
        with tarfile.open(fileobj=file, mode="r:") as tar:
            assert tar.extractfile("second").read() == members["second"]
            assert tar.extractfile("first").read() == members["first"]


def test_text_tells_and_seeks_back_to_a_line():
    lines = [f"line {n} ünïcødé\n" for n in range(50_000)]
    stream = norix.compress("".join(lines).encode())
    with norix.open(io.BytesIO(stream), "rt", encoding="utf-8") as text:
        text.readline()
        position = text.tell()
        assert text.readline() == lines[1]
        text.read(100_000)
        text.seek(position)
        assert text.readline() == lines[1]


@pytest.mark.parametrize("mode", ["wt", "xt"])
@pytest.mark.parametrize("encoding", ["utf-8", "utf-8-sig", "utf-16", "utf-16-be", "utf-32",
                                      "utf-32-le"])
def test_text_in_every_encoding_reads_back(tmp_path, encoding, mode):
    text = "".join(f"ünïcødé ✓ {n}\n" for n in range(2000))
    path = tmp_path / "text.nx"
    with norix.open(path, mode, encoding=encoding) as file:
        file.write(text[:100])
        file.write(text[100:])
    assert norix.decompress(path.read_bytes(), 1 << 20) == text.encode(encoding)
    with norix.open(path, "rt", encoding=encoding) as file:
        assert file.read() == text


def test_fileno_is_that_of_the_file(tmp_path):
    path = tmp_path / "data.nx"
    with norix.open(path, "wb") as file, open(path, "rb") as same:
        assert os.path.sameopenfile(file.fileno(), same.fileno())
    with norix.open(io.BytesIO()) as file, pytest.raises(io.UnsupportedOperation):
        file.fileno()


def test_version_is_the_projects():
    project = re.search(r"project\(norix VERSION (\S+)", (REPO / "CMakeLists.txt").read_text())
    assert norix.__version__ == project.group(1)
