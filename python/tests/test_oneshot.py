"""compress, decompress and the contexts: round trips, the library's exact
stream, the inputs they accept and the arguments they refuse."""

import array
import functools
import hashlib
import io
import mmap
import random

import pytest

import norix
from conftest import BLOCK_SIZE, DAMAGED_STREAMS, LEVELS, words

@functools.cache
def sample(size):
    return words(size, seed=size)


# Sizes around nothing and the block; runs that restore to far more than
# sixteen times their stream, the room decompress starts with.
INPUTS = {
    "empty": lambda: b"",
    "one_byte": lambda: sample(1),
    "1000": lambda: sample(1000),
    "1MiB": lambda: sample(1 << 20),
    "block_plus_one": lambda: sample(BLOCK_SIZE + 1),
    "runs_3MiB": lambda: b"".join(bytes([n % 7]) * (n * 37 % 5000) for n in range(1300)),
}


@pytest.mark.parametrize("level", LEVELS)
@pytest.mark.parametrize("make", INPUTS.values(), ids=INPUTS.keys())
def test_round_trip_and_contexts_write_the_same_stream(make, level):
    data = make()
    stream = norix.compress(data, level)
    assert (stream == b"") == (data == b"")
    assert norix.decompress(stream, len(data)) == data
    assert norix.Compressor(level).compress(data) == stream
    assert norix.Decompressor().decompress(stream, len(data)) == data


def test_contexts_serve_many_calls():
    compressor = norix.Compressor(level=3, threads=2)
    decompressor = norix.Decompressor(threads=2)
    damaged = (DAMAGED_STREAMS / "bad-lzdecode").read_bytes()
    assert (compressor.level, compressor.threads, decompressor.threads) == (3, 2, 2)
    for size in (1000, 0, 1 << 20, 1):
        data = sample(size)
        stream = compressor.compress(data)
        assert stream == norix.compress(data, 3)
        assert decompressor.decompress(stream, size) == data
        # A failed call leaves nothing behind for the next one.
        with pytest.raises(norix.NorixError):
            decompressor.decompress(damaged, 1 << 20)


def restoring_past_the_first_room(excess):
    """Data that restores to `excess` bytes more than the room decompress
    gives its result at first: 16 bytes per stream byte and 64 KiB."""
    noise = random.Random(3).randbytes(4096)
    for noisy in range(len(noise)):
        length = 16 * len(norix.compress(noise[:noisy] + bytes(65536))) + 65536 + excess
        data = noise[:noisy] + bytes(length - noisy)
        if 16 * len(norix.compress(data)) + 65536 + excess == len(data):
            return data
    raise AssertionError("no data found")


@pytest.mark.parametrize("excess", [-1, 0, 1])
def test_results_at_the_edge_of_the_first_room(excess):
    data = restoring_past_the_first_room(excess)
    stream = norix.compress(data)
    for max_length in (len(data), 1 << 40):
        assert norix.decompress(stream, max_length) == data
        assert norix.Decompressor().decompress(stream, max_length) == data


@pytest.mark.parametrize("level", [0, 4])
def test_stream_is_the_library_stream(corpus_file, level):
    data, digests = corpus_file("xml")
    assert hashlib.sha256(norix.compress(data, level)).hexdigest() == digests[level]


@pytest.mark.parametrize("threads", [0, 1, 4])
def test_every_thread_count_writes_one_stream(threads):
    data = sample(1 << 20)
    stream = norix.compress(data, 2, threads=threads)
    assert stream == norix.compress(data, 2)
    assert norix.decompress(stream, len(data), threads=threads) == data


def _anonymous_map(data):
    mapped = mmap.mmap(-1, len(data))
    mapped.write(data)
    return mapped


def _numpy_words(data):
    numpy = pytest.importorskip("numpy")
    return numpy.frombuffer(data, dtype=numpy.uint32)


# Each makes an object that exports the same bytes as its argument.
BUFFERS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview_slice": lambda data: memoryview(b"<<" + data + b">>")[2:-2],
    "array_of_uint32": lambda data: array.array("I", data),
    "mmap": _anonymous_map,
    "numpy_uint32": _numpy_words,
    "bytesio_buffer": lambda data: io.BytesIO(data).getbuffer(),
}


@functools.cache
def whole_items_sample():
    """Data and its level-1 stream, both of a length that whole uint32 items
    fill, so that every type of BUFFERS can hold either."""
    size = 1000
    while len(norix.compress(sample(size), 1)) % 4 != 0:
        size += 4
    return sample(size), norix.compress(sample(size), 1)


@pytest.mark.parametrize("make", BUFFERS.values(), ids=BUFFERS.keys())
def test_buffer_protocol_inputs(make):
    data, stream = whole_items_sample()
    assert norix.compress(make(data), 1) == stream
    assert norix.Compressor(1).compress(make(data)) == stream
    assert norix.decompress(make(stream), len(data)) == data
    assert norix.Decompressor().decompress(make(stream), len(data)) == data


# A megabyte beside every bad argument: the message names the argument and
# quotes none of the data.
MEGABYTE = bytes(1 << 20)

# (call, exception, a word of its message)
BAD_CALLS = {
    "text_data": (lambda: norix.compress("text"), TypeError, "data"),
    "no_data": (lambda: norix.compress(None), TypeError, "data"),
    "strided_view": (lambda: norix.compress(memoryview(MEGABYTE)[::2]), BufferError, "contiguous"),
    "level_5": (lambda: norix.compress(MEGABYTE, 5), ValueError, "level"),
    "level_minus_1": (lambda: norix.compress(MEGABYTE, -1), ValueError, "level"),
    "level_float": (lambda: norix.compress(MEGABYTE, 2.0), TypeError, "level"),
    "level_text": (lambda: norix.compress(MEGABYTE, "2"), TypeError, "level"),
    "level_huge": (lambda: norix.compress(MEGABYTE, 1 << 70), ValueError, "level"),
    "threads_minus_1": (lambda: norix.compress(MEGABYTE, threads=-1), ValueError, "threads"),
    "threads_text": (lambda: norix.compress(MEGABYTE, threads="2"), TypeError, "threads"),
    "threads_2_to_40": (lambda: norix.compress(MEGABYTE, threads=1 << 40), ValueError, "threads"),
    "unknown_keyword": (lambda: norix.compress(MEGABYTE, levle=2), TypeError, "levle"),
    "positional_too_many": (lambda: norix.compress(MEGABYTE, 0, 1, 2), TypeError, "positional"),
    "max_length_missing": (lambda: norix.decompress(MEGABYTE), TypeError, "max_length"),
    "max_length_none": (lambda: norix.decompress(MEGABYTE, None), TypeError, "max_length"),
    "max_length_minus_1": (lambda: norix.decompress(MEGABYTE, -1), ValueError, "max_length"),
    "max_length_2_to_63": (lambda: norix.decompress(MEGABYTE, 1 << 63), ValueError, "max_length"),
    "max_length_2_to_64": (lambda: norix.decompress(MEGABYTE, 1 << 64), ValueError, "max_length"),
    "decompress_threads": (lambda: norix.decompress(MEGABYTE, 0, threads=-1), ValueError, "threads"),
    "compressor_level": (lambda: norix.Compressor(level=7), ValueError, "level"),
    "compressor_threads": (lambda: norix.Compressor(threads=-3), ValueError, "threads"),
    "decompressor_threads": (lambda: norix.Decompressor(threads=1.5), TypeError, "threads"),
    "context_text": (lambda: norix.Compressor().compress("text"), TypeError, "data"),
    "context_max_length": (lambda: norix.Decompressor().decompress(MEGABYTE, 1 << 64),
                           ValueError, "max_length"),
    "context_keyword": (lambda: norix.Decompressor().decompress(MEGABYTE, max_len=1),
                        TypeError, "max_len"),
}


@pytest.mark.parametrize("call, error, word", BAD_CALLS.values(), ids=BAD_CALLS.keys())
def test_bad_arguments_are_refused_in_a_few_words(call, error, word):
    with pytest.raises(error) as raised:
        call()
    assert word in str(raised.value)
    assert len(str(raised.value)) < 200


class Index:
    """An integer type of its own, as numpy's are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_arguments_take_any_integer_type():
    assert norix.compress(b"x", True, Index(2)) == norix.compress(b"x", 1)
    assert norix.decompress(norix.compress(b"x"), Index(1)) == b"x"
    assert norix.Compressor(Index(3)).level == 3
