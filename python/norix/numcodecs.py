"""norix as a numcodecs codec, for zarr's chunks (and so xarray's).

A norix stream does not record the length of its data, which decode needs
to know to hold the chunk. So the codec writes the chunk's length first:

    8 bytes   the length of the data, unsigned, little-endian
    the rest  the norix stream of the data (norix.compress's, unchanged)

The length is only the most decode accepts, never an allocation: the data
grows as the stream restores, so a damaged chunk that claims a huge length
holds no more memory than its stream really restores, and one that
restores to another length than it claims raises NorixError.

The package declares the codec under numcodecs' entry points, so an array
written with it opens wherever norix is installed, without an import.
"""

import sys

import numcodecs
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray, ndarray_copy

from . import ErrorCode, NorixError, _arguments, compress, decompress

_LENGTH_BYTES = 8


class Norix(Codec):
    """The norix codec: level 0 (fastest) to 4 (smallest), as norix.compress;
    threads as norix.compress and norix.decompress (never changing the
    output). Chunks are framed as the module's docstring says."""

    codec_id = "norix"

    def __init__(self, level=0, threads=1):
        # Checked here, so that a bad configuration fails before an array
        # records it.
        self.level = _arguments.level(level)
        self.threads = _arguments.threads(threads)

    def encode(self, buf):
        data = ensure_contiguous_ndarray(buf)
        stream = compress(data, self.level, self.threads)
        return data.nbytes.to_bytes(_LENGTH_BYTES, "little") + stream

    def decode(self, buf, out=None):
        chunk = memoryview(ensure_contiguous_ndarray(buf)).cast("B")
        if len(chunk) < _LENGTH_BYTES:
            raise NorixError(f"a norix chunk of {len(chunk)} bytes has no length",
                             ErrorCode.TRUNCATED_STREAM)
        length = int.from_bytes(chunk[:_LENGTH_BYTES], "little")
        if out is not None and length != memoryview(out).nbytes:
            raise ValueError(f"the chunk holds {length} bytes, out has room "
                             f"for {memoryview(out).nbytes}")
        # No bytes object holds more than sys.maxsize: such a length restores
        # to less, and is refused below.
        data = decompress(chunk[_LENGTH_BYTES:], min(length, sys.maxsize), self.threads)
        if len(data) != length:
            raise NorixError(f"the chunk restores to {len(data)} bytes, not the "
                             f"{length} it records", ErrorCode.TRUNCATED_STREAM)
        return ndarray_copy(data, out)

    def __repr__(self):
        return f"Norix(level={self.level}, threads={self.threads})"


numcodecs.register_codec(Norix)
