"""Damaged, cut and over-long streams, through every way in; failed
allocations; the exception itself."""

import io
import pickle

import pytest

import norix
from conftest import BLOCK_SIZE, DAMAGED_STREAMS, measures_memory, run_python, words
from norix import ErrorCode

DECODERS = {
    "decompress": lambda stream: norix.decompress(stream, 1 << 20),
    "decompressor": lambda stream: norix.Decompressor().decompress(stream, 1 << 20),
    "open": lambda stream: norix.open(io.BytesIO(stream)).read(),
    "decompress_threads": lambda stream: norix.decompress(stream, 1 << 20, threads=2),
    "decompressor_threads":
        lambda stream: norix.Decompressor(threads=2).decompress(stream, 1 << 20),
    "open_threads": lambda stream: norix.open(io.BytesIO(stream), threads=2).read(),
}

# (file of the fuzz corpus, code, the message after "damaged stream: ")
DAMAGE = [
    ("bad-encflag", ErrorCode.INVALID_FLAG, "invalid chunk flag"),
    ("bad-block-size", ErrorCode.INVALID_BLOCK_SIZE, "chunk count past its limit"),
    ("bad-code1", ErrorCode.BAD_LITERAL_CODE, "invalid literal/length code"),
    ("bad-code2", ErrorCode.BAD_BUCKET_CODE, "invalid match index code"),
    ("bad-lzdecode", ErrorCode.LZ_DECODE_FAILED, "chunk does not end at its end position"),
    ("bad-truncated", ErrorCode.TRUNCATED_STREAM, "cut inside a chunk"),
]


@pytest.mark.parametrize("decode", DECODERS.values(), ids=DECODERS.keys())
@pytest.mark.parametrize("name, code, message", DAMAGE, ids=[row[0] for row in DAMAGE])
def test_damaged_streams_raise_their_code(decode, name, code, message):
    with pytest.raises(norix.NorixError) as raised:
        decode((DAMAGED_STREAMS / name).read_bytes())
    assert isinstance(raised.value, ValueError)
    assert raised.value.code is code
    assert str(raised.value) == "damaged stream: " + message


@pytest.mark.parametrize("decode", DECODERS.values(), ids=DECODERS.keys())
def test_a_stream_cut_inside_a_chunk_is_truncated(decode):
    stream = norix.compress(words(100_000, seed=1))
    with pytest.raises(norix.NorixError) as raised:
        decode(stream[: len(stream) // 2])
    assert raised.value.code is ErrorCode.TRUNCATED_STREAM


def first_block_length(stream):
    """Bytes of the stream's first block: its chunks (flag 1, three 32-bit
    counts, the last of them the payload size, and the payload) and the
    closing flag 0."""
    position = 0
    while stream[position] == 1:
        payload_size = int.from_bytes(stream[position + 9 : position + 13], "big")
        position += 13 + payload_size
    return position + 1


@pytest.mark.parametrize("threads", [1, 2])
def test_reading_gives_the_blocks_before_the_damage(threads):
    data = words(BLOCK_SIZE + 5000, seed=2)
    stream = bytearray(norix.compress(data))
    stream[first_block_length(stream)] = 2  # the second block's first flag
    with norix.open(io.BytesIO(stream), threads=threads) as file:
        assert file.read(BLOCK_SIZE) == data[:BLOCK_SIZE]
        for _ in range(2):  # the failure stays
            with pytest.raises(norix.NorixError) as raised:
                file.read(1)
            assert raised.value.code is ErrorCode.INVALID_FLAG
    with pytest.raises(norix.NorixError):
        norix.decompress(stream, len(data), threads=threads)


@pytest.mark.parametrize("context", [False, True], ids=["decompress", "decompressor"])
def test_max_length_is_enforced_to_the_byte(context):
    decompress = norix.Decompressor().decompress if context else norix.decompress
    data = words(70_000, seed=3)
    stream = norix.compress(data)
    assert decompress(stream, len(data)) == data
    assert decompress(b"", 0) == b""
    with pytest.raises(norix.NorixError) as raised:
        decompress(stream, len(data) - 1)
    assert raised.value.code is ErrorCode.OUTPUT_TOO_LONG
    assert str(raised.value) == (f"the stream restores to more than max_length = "
                                 f"{len(data) - 1} bytes")


@measures_memory
def test_max_length_is_enforced_without_holding_more(tmp_path):
    # 256 MiB of zeros in a stream of a few hundred kilobytes.
    path = tmp_path / "zeros.nx"
    path.write_bytes(norix.compress(bytes(16 << 20)) * 16)
    printed = run_python("""
        import sys, norix
        stream = open(sys.argv[1], "rb").read()
        before = peak_mib()
        try:
            norix.decompress(stream, 1 << 20)
        except norix.NorixError as error:
            print(error.code.name)
        print(peak_mib() - before)
    """, path)
    assert printed[0] == "OUTPUT_TOO_LONG"
    assert int(printed[1]) < 64  # MiB: the 21 MiB work areas and the 1 MiB


ALLOCATING_CALLS = {
    "compress": "norix.compress(data)",
    "decompress": "norix.decompress(stream, len(data))",
    "compressor": "norix.Compressor().compress(data)",
    "open_write": "norix.open(io.BytesIO(), 'wb').write(data)",
    "open_read": "norix.open(io.BytesIO(stream)).read()",
}


@measures_memory
@pytest.mark.parametrize("call", ALLOCATING_CALLS.values(), ids=ALLOCATING_CALLS.keys())
def test_failed_allocations_raise_memory_error(call):
    # The address space is capped a little above what the fresh interpreter
    # has: room for a thread's stack, none for the work areas of a block.
    printed = run_python("""
        import io, resource, sys, norix
        data = bytes(16 << 20)
        stream = norix.compress(data)
        with open("/proc/self/statm") as statm:
            pages = int(statm.read().split()[0])
        limit = pages * resource.getpagesize() + (12 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        try:
            eval(sys.argv[1])
            print("passed")
        except MemoryError:
            print("MemoryError")
    """, call)
    assert printed == ["MemoryError"]


def test_the_exception_pickles_with_its_code():
    error = pickle.loads(pickle.dumps(norix.NorixError("damaged", ErrorCode.LZ_DECODE_FAILED)))
    assert (str(error), error.code) == ("damaged", ErrorCode.LZ_DECODE_FAILED)
