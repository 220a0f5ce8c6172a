"""compress and decompress, and the contexts that keep their work areas."""

import sys

from . import _arguments, _norix


def compress(data, level=0, threads=1):
    """Compresses data into a whole norix stream and returns it.

    data is any object with the buffer protocol (bytes, bytearray,
    memoryview, array.array, a contiguous numpy array, ...); its bytes are
    read in place. level is 0 (fastest) to 4 (smallest). threads is the
    number of threads the library may use, 0 to 256, 0 letting it choose;
    the stream is the same for every count. Empty data gives an empty
    stream. The GIL is released meanwhile.

    Raises TypeError or ValueError for a bad argument, MemoryError when the
    work areas (up to about 27 MiB) cannot be allocated.
    """
    return _norix.compress(data, _arguments.level(level), _arguments.threads(threads))


def decompress(data, max_length, threads=1):
    """Restores a norix stream and returns its data.

    A stream does not record the length of its data, and a short stream can
    restore to a thousand times its size, so max_length is the most you
    accept: a stream that restores to more raises NorixError with the code
    OUTPUT_TOO_LONG, and no more than max_length bytes are ever held.
    threads: 1 decodes on one thread; 2 or more (up to 256) on two (one
    reads the stream while the other restores the bytes), holding the work
    areas of whole blocks, up to 38 MiB; 0 on two where the process may run
    on two processors or more. The data and the errors are the same for
    every count. The GIL is released meanwhile.

    A stream has no checksum. norix refuses a stream where damage breaks
    its structure (a chunk flag, a count, a code, a chunk that does not end
    where it says) and raises NorixError with the code of the damage. Other
    damage, inside a chunk's coded bits, can decode without an error to
    wrong bytes, and a stream cut between two chunks restores to a prefix
    of the data. Where that matters, keep a checksum of the data
    (hashlib.sha256, zlib.crc32) beside the stream and compare it after
    decompression.
    """
    return _norix.decompress(data, _arguments.max_length(max_length),
                             _arguments.threads(threads))


class Compressor:
    """Compresses many inputs with one set of work areas.

    The library's compression context, kept from call to call, so that many
    small inputs pay for the work areas once. Each call of compress()
    returns one whole stream of its own, the one norix.compress(data, level,
    threads) gives, not a piece of a longer stream as the compressors of
    bz2 and lzma do: streams joined end to end do not decode to the joined
    data (the decoder carries what it learnt from one into the next, so
    they may decode to wrong bytes without an error). Keep each stream
    apart, with its length, or write one stream piece by piece through
    norix.open. A Compressor serves one call at a time: calls from several
    threads wait for one another.
    """

    __slots__ = ("_context", "_level", "_threads")

    def __init__(self, level=0, threads=1):
        self._level = _arguments.level(level)
        self._threads = _arguments.threads(threads)
        self._context = _norix.CompressorContext(self._level, self._threads)

    @property
    def level(self):
        return self._level

    @property
    def threads(self):
        return self._threads

    def compress(self, data):
        """Compresses data into a whole stream of its own; see norix.compress."""
        return self._context.compress(data)

    def compressobj(self):
        """A new stream compressed piece by piece, at this level, as bz2's
        and lzma's compressors do: compress(data) returns the part of the
        stream that is ready (nothing until a 16 MiB block is full) and
        flush() ends the stream and returns the rest. The pieces joined are
        the stream that norix.compress gives for all the data joined. It
        holds one block and the work areas (about 27 MiB) of its own and
        codes on the calling thread, whatever threads says, so that it has
        no thread that a forked child could wait for."""
        return _norix.CompressObject(self._level, 1)


class Decompressor:
    """Restores many streams with one set of work areas.

    The library's decompression context, kept from call to call. Each call
    of decompress() restores one whole stream, as norix.decompress(data,
    max_length, threads) does, whatever the calls before it met. A
    Decompressor serves one call at a time: calls from several threads wait
    for one another.
    """

    __slots__ = ("_context", "_threads")

    def __init__(self, threads=1):
        self._threads = _arguments.threads(threads)
        self._context = _norix.DecompressorContext(self._threads)

    @property
    def threads(self):
        return self._threads

    def decompress(self, data, max_length):
        """Restores one whole stream; see norix.decompress."""
        return self._context.decompress(data, _arguments.max_length(max_length))

    def decompressobj(self):
        """A new stream restored piece by piece; see DecompressObject."""
        return DecompressObject(self._threads)


class DecompressObject:
    """One stream restored piece by piece, as bz2's and lzma's
    decompressors do.

    decompress(data, max_length=-1) takes data and returns the restored
    bytes that are ready, at most max_length of them when it is not
    negative; what does not fit is kept for the next call, and needs_input
    is False while anything is kept. The bytes of each chunk come out as
    soon as the chunk is complete. A stream does not show where it ends, so
    flush() says that the input has ended: it returns the rest and raises
    NorixError (TRUNCATED_STREAM) for a stream cut inside a chunk; eof is
    then True. Damage raises NorixError once the bytes restored before it
    have been returned, and again on every later call. It holds the block
    being restored, one chunk's payload and 4 MiB of tables, on the calling
    thread.
    """

    __slots__ = ("_stream",)

    def __init__(self, threads=1):
        self._stream = _norix.DecompressObject(_arguments.threads(threads))

    def decompress(self, data, max_length=-1):
        limit = _arguments.integer("max_length", max_length, (-sys.maxsize - 1, sys.maxsize))
        return self._stream.decompress(data, limit if limit >= 0 else _arguments.MAX_LENGTH[1])

    def flush(self):
        return self._stream.flush()

    @property
    def needs_input(self):
        return self._stream.needs_input

    @property
    def eof(self):
        return self._stream.eof
