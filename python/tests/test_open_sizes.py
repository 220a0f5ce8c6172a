"""norix.open at the edges of every size that a buffer on the way depends
on: the restored data's last block, the pieces the file is read and
written in, the gathered small writes and the 16 MiB block; each way of
reading, on one thread and two."""

import functools
import io
import pickle
import random
import tarfile

import pytest

import norix
from conftest import BLOCK_SIZE, words

# Bytes per call of the file's read and write methods, per piece of
# gathered output, and per hand-off of gathered writes.
PIECE = 256 * 1024

SIZES = [1, 1000, PIECE - 1, PIECE, PIECE + 1, BLOCK_SIZE - 1, BLOCK_SIZE, BLOCK_SIZE + 5]


@functools.cache
def text_lines():
    """BLOCK_SIZE + 5 bytes of text in lines of 80."""
    text = bytearray(words(BLOCK_SIZE + 5, seed=6))
    text[79::80] = b"\n" * len(range(79, len(text), 80))
    return bytes(text)


def tar_of(data):
    archive = io.BytesIO()
    with tarfile.open(fileobj=archive, mode="w") as tar:
        member = tarfile.TarInfo("data")
        member.size = len(data)
        tar.addfile(member, io.BytesIO(data))
    return archive.getvalue()


def untar_stream(file):
    with tarfile.open(fileobj=file, mode="r|") as tar:
        return tar.extractfile(tar.next()).read()


def readinto_pieces(file, size=4093):
    got, buffer = bytearray(), bytearray(size)
    while count := file.readinto(buffer):
        got += buffer[:count]
    return bytes(got)


# (what the stream holds for the data, how a reader gets the data back)
READS = {
    "read": (bytes, lambda file: file.read()),
    "lines": (bytes, lambda file: b"".join(file)),
    "readinto_pieces": (bytes, readinto_pieces),
    "tarfile_stream": (tar_of, untar_stream),
    "pickle": (pickle.dumps, pickle.load),
}


@functools.lru_cache(maxsize=2)
def stream_of(size, hold):
    return norix.compress(hold(text_lines()[:size]))


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("hold, read", READS.values(), ids=READS.keys())
@pytest.mark.parametrize("size", SIZES)
def test_every_byte_is_read_back(size, hold, read, threads):
    data = text_lines()[:size]
    with norix.open(io.BytesIO(stream_of(size, hold)), threads=threads) as file:
        assert read(file) == data
        assert file.read() == b""


@functools.cache
def incompressible_of_stream_length(length):
    """Random bytes whose level-0 stream is `length` bytes long."""
    source = random.Random(7).randbytes(length)
    size = length
    while (got := len(norix.compress(source[:size]))) != length:
        size += length - got
    return source[:size]


STREAM_LENGTHS = [PIECE - 1, PIECE, PIECE + 1, 2 * PIECE]


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("length", STREAM_LENGTHS)
def test_streams_at_the_edges_of_a_file_piece(length, threads):
    # The file is read, and the stream's output written, in pieces.
    data = incompressible_of_stream_length(length)
    stream = norix.compress(data)
    assert len(stream) == length
    with norix.open(io.BytesIO(stream), threads=threads) as file:
        assert file.read() == data
    target = io.BytesIO()
    with norix.open(target, "wb", threads=threads) as file:
        file.write(data)
    assert target.getvalue() == stream


# Sizes of successive writes around the hand-off of gathered ones.
WRITES = {
    "one_under": [PIECE - 1],
    "one_at": [PIECE],
    "one_over": [PIECE + 1],
    "fill_to_the_byte": [1, PIECE - 1, 1],
    "one_past_gathered": [PIECE - 1, 2, PIECE - 1],
    "small_then_large": [10, PIECE, 10, 3 * PIECE],
    "empty_writes": [0, 5, 0, PIECE, 0],
    "a_block_of_4KiB": [4096] * (BLOCK_SIZE // 4096),
    "a_block_and_1_of_4KiB": [4096] * (BLOCK_SIZE // 4096) + [1],
    "a_block_less_1_of_4KiB": [4096] * (BLOCK_SIZE // 4096 - 1) + [4095],
}


@pytest.mark.parametrize("sizes", WRITES.values(), ids=WRITES.keys())
def test_gathered_writes_give_the_stream_of_compress(sizes):
    data = text_lines()[: sum(sizes)]
    target = io.BytesIO()
    with norix.open(target, "wb") as file:
        position = 0
        for size in sizes:
            assert file.write(data[position : position + size]) == size
            position += size
            assert file.tell() == position
    assert target.getvalue() == norix.compress(data)
