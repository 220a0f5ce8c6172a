"""Compressor.compressobj() and Decompressor.decompressobj(): one stream
in pieces of any size, with the bytes and errors of the one-shot calls."""

import random

import pytest

import norix
from conftest import BLOCK_SIZE, DAMAGED_STREAMS, words

# Incompressible bytes then text: several chunks, and two blocks in the
# block-sized case.
SMALL = random.Random(1).randbytes(300_000) + words(400_000, seed=2)


def pieces(data, sizes):
    """data cut into pieces of the sizes given, the last size repeated."""
    start, k = 0, 0
    while start < len(data):
        size = sizes[min(k, len(sizes) - 1)]
        yield data[start : start + size]
        start, k = start + size, k + 1


def compress_in_pieces(data, level, sizes):
    stream = norix.Compressor(level).compressobj()
    return b"".join(stream.compress(piece) for piece in pieces(data, sizes)) + stream.flush()


def decompress_in_pieces(stream, sizes, max_length):
    """The restored bytes, and the NorixError that ended them, if any."""
    decoder = norix.Decompressor().decompressobj()
    restored = []
    try:
        for piece in pieces(stream, sizes):
            restored.append(decoder.decompress(piece, max_length))
            while not decoder.needs_input:
                restored.append(decoder.decompress(b"", max_length))
        restored.append(decoder.flush())
    except norix.NorixError as error:
        return b"".join(restored), error.code
    assert decoder.eof
    return b"".join(restored), None


@pytest.mark.parametrize("level", [0, 2, 4])
@pytest.mark.parametrize("sizes", [[1], [7919], [65536], [1, 999_999], [1 << 30]],
                         ids=["1", "7919", "64KiB", "1-then-large", "whole"])
def test_compressobj_writes_the_one_shot_stream(level, sizes):
    data = SMALL if sizes != [1] else SMALL[:50_000]
    assert compress_in_pieces(data, level, sizes) == norix.compress(data, level)


def test_compressobj_around_the_block_end():
    data = words(BLOCK_SIZE + 1, seed=3)
    expected = norix.compress(data, 1)
    for sizes in ([BLOCK_SIZE - 1, 2], [BLOCK_SIZE, 1], [BLOCK_SIZE + 1], [1 << 20]):
        stream = norix.Compressor(1).compressobj()
        parts = [stream.compress(piece) for piece in pieces(data, sizes)]
        # Output comes once the first block is full, and not before.
        assert (parts[0] != b"") == (sizes[0] >= BLOCK_SIZE)
        assert b"".join(parts) + stream.flush() == expected


def test_compressobj_edges():
    assert norix.Compressor().compressobj().flush() == b""
    stream = norix.Compressor().compressobj()
    assert stream.compress(b"x") == b""
    assert stream.flush() == norix.compress(b"x")
    with pytest.raises(ValueError):
        stream.compress(b"more")
    with pytest.raises(ValueError):
        stream.flush()
    with pytest.raises(TypeError):
        norix.Compressor().compressobj().compress("text")


@pytest.mark.parametrize("max_length", [1, 7, 65536, -1])
@pytest.mark.parametrize("sizes", [[1], [13], [65536], [1 << 30]],
                         ids=["1", "13", "64KiB", "whole"])
def test_decompressobj_restores_the_data(sizes, max_length):
    data = SMALL if sizes != [1] and max_length != 1 else SMALL[:30_000]
    stream = norix.compress(data, 2)
    assert decompress_in_pieces(stream, sizes, max_length) == (data, None)


def test_decompressobj_keeps_what_does_not_fit():
    data = words(100_000, seed=4)
    decoder = norix.Decompressor().decompressobj()
    assert decoder.needs_input and not decoder.eof
    first = decoder.decompress(norix.compress(data), 10)
    assert first == data[:10] and not decoder.needs_input
    assert decoder.decompress(b"", 0) == b""
    rest = decoder.decompress(b"")
    assert first + rest == data and decoder.needs_input
    assert decoder.flush() == b"" and decoder.eof
    with pytest.raises(ValueError):
        decoder.decompress(b"\0")
    with pytest.raises(TypeError):
        decoder.decompress(b"", 1.5)


def test_decompressobj_fails_as_decompress_does():
    """Every damaged stream of the decode fuzzer's corpus, and cuts of a
    good one: the same code as norix.decompress, and the bytes before it
    a prefix of what a whole decoder restores."""
    streams = [path.read_bytes() for path in sorted(DAMAGED_STREAMS.iterdir())]
    good = norix.compress(words(3000, seed=5), 2)
    streams += [good[:cut] for cut in (1, 7, 13, 100, len(good) - 2, len(good) - 1)]
    for stream in streams:
        try:
            expected, code = norix.decompress(stream, 1 << 26), None
        except norix.NorixError as error:
            expected, code = None, error.code
        if code == norix.ErrorCode.OUTPUT_TOO_LONG:
            continue
        whole = decompress_in_pieces(stream, [len(stream) + 1], -1)
        small = decompress_in_pieces(stream, [3], 5)
        assert small == whole
        assert small[1] == code
        if code is None:
            assert small[0] == expected


def test_decompressobj_error_sticks():
    decoder = norix.Decompressor().decompressobj()
    with pytest.raises(norix.NorixError):
        decoder.decompress(b"\2")
    with pytest.raises(norix.NorixError):
        decoder.decompress(norix.compress(b"fine"))
    with pytest.raises(norix.NorixError):
        decoder.flush()
