"""norix.open and NorixFile: a norix stream read or written as a file."""

import builtins
import codecs
import io
import os
import weakref

from . import _arguments
from ._norix import StreamReader, StreamWriter

_MODES = {"r": "rb", "rb": "rb", "w": "wb", "wb": "wb", "x": "xb", "xb": "xb"}
_NEWLINES = (None, "", "\n", "\r", "\r\n")


class _RestoredBytes(io.RawIOBase):
    """The restored bytes of a stream, as the raw file of a BufferedReader,
    with their position. Seeking goes forward by reading and back by
    decoding again from the stream's start, where the file can seek."""

    def __init__(self, file, threads):
        super().__init__()
        self._file = file
        self._threads = threads
        try:
            self._start = file.tell() if file.seekable() else None
        except (AttributeError, OSError):
            self._start = None
        self._reader = StreamReader(file, threads)
        self._position = 0
        self._length = None  # the data's length, once its end was read

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        count = self._reader.readinto(buffer)
        self._position += count
        if count == 0 and memoryview(buffer).nbytes:
            self._length = self._position
        return count

    def tell(self):
        return self._position

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._position
        elif whence == io.SEEK_END:
            if self._length is None:
                self._skip()
            offset += self._length
        elif whence != io.SEEK_SET:
            raise ValueError(f"invalid whence ({whence}, should be 0, 1 or 2)")
        if offset < 0:
            raise ValueError(f"negative seek position {offset}")
        if offset < self._position:
            self._rewind()
        self._skip(offset - self._position)
        return self._position

    def _skip(self, count=None):
        """Reads and drops count bytes, or all that are left."""
        scratch = memoryview(bytearray(1 << 20 if count is None else min(count, 1 << 20)))
        while count is None or count > 0:
            got = self.readinto(scratch if count is None else scratch[:count])
            if not got:
                return
            if count is not None:
                count -= got

    def _rewind(self):
        if self._start is None:
            raise io.UnsupportedOperation(
                "seeking back needs a file that can seek to the stream's start")
        self._reader.close()
        self._file.seek(self._start)
        self._reader = StreamReader(self._file, self._threads)
        self._position = 0

    def abandon(self):
        self._reader.abandon()

    def close(self):
        if not self.closed:
            self._reader.close()
        super().close()


class NorixFile(io.BufferedIOBase):
    """A norix stream as a binary file: reads restore, writes compress.

    file is a path (str, bytes or os.PathLike), which NorixFile opens and
    closes, or a binary file object, which it leaves open: reading needs its
    read method, writing its write method. mode is "rb" or "wb" (also "r",
    "w", "x" and "xb"); level is that of norix.compress, threads those of
    norix.compress for writing and of norix.decompress for reading. Every
    argument is checked before the file is opened: a bad call leaves an
    existing file as it was and creates none.

    The stream is coded by the library's streaming calls, made by the
    thread that calls read, write, flush or close, which gives up the GIL
    while they code. The file itself is read or written in pieces of
    256 KiB. A write is copied into the encoder's block, which is coded once
    it is full, so small writes cost about what a buffered file's do. With
    threads=1, and for reading whatever threads says, there is no thread of
    the file's own and at most one 16 MiB block and the coder's work areas
    are held; writing with more threads runs the threaded compressor on
    threads of the file's own, with the memory that norix.compress takes
    for that count, and its output comes a whole block at a time.

    Writing: the bytes written to the file are the stream that
    norix.compress gives for everything written, so the file is complete
    only once close() has returned (closing also finishes the stream after
    an exception inside a with block, and for a file left open, when it is
    collected). flush() writes what the coder has made and flushes the
    file; with threads=1 the file then holds the stream of every block
    finished so far (a block is finished once its 16 MiB have been
    written), while more threads code blocks ahead and write them later.
    flush() does not end a block: that would change the
    stream and add a chunk header (its counts and code lengths, 286 bytes)
    after every record of a log that flushes per record. tell() is the
    count of bytes written; seek() goes forward only, writing zeros, as
    gzip's does.

    Reading: tell() is the position in the restored data. seek() goes
    forward by reading and back by decoding again from the stream's start,
    which needs a file that can seek; every whence works, io.SEEK_END by
    reading to the end. Data restored before a damaged part of the stream
    can be read; then NorixError is raised. A failure of the file itself
    (OSError and the like) is raised as the file raised it. Either is
    raised again by every later read. close() before the end stops
    decoding.

    seekable() is True, as for gzip.GzipFile, so that text written in
    UTF-16 or UTF-32 starts with its byte-order mark. fileno() is that of
    the file. A process that forks with the file open keeps it in the
    parent; in the child it is closed without writing anything.
    """

    # What close() finds of an object whose __init__ raised.
    _writer = _buffer = None
    _owns_file = False

    def __init__(self, file, mode="rb", level=0, threads=1):
        if mode not in _MODES:
            raise ValueError(f"invalid mode: {mode!r}")
        level = _arguments.level(level)
        threads = _arguments.threads(threads)
        self.mode = _MODES[mode]
        reading = self.mode == "rb"
        if isinstance(file, (str, bytes, os.PathLike)):
            self.name = os.fspath(file)
            # Unbuffered: the stream comes and goes in large pieces, and a
            # forked child has no buffered bytes of the parent's to write.
            self._file = builtins.open(file, self.mode, buffering=0)
            self._owns_file = True
        elif hasattr(file, "read" if reading else "write"):
            self.name = getattr(file, "name", "")
            self._file = file
            self._owns_file = False
        else:
            raise TypeError(
                "file must be a path or a binary file object with a "
                + ("read" if reading else "write") + " method")
        self._finished = False
        try:
            if reading:
                self._writer = None
                self._buffer = io.BufferedReader(_RestoredBytes(self._file, threads))
            else:
                self._writer = StreamWriter(self._file, level, threads)
        except BaseException:
            if self._owns_file:
                self._file.close()
            raise
        _open_files.add(self)

    def __repr__(self):
        return f"<norix.NorixFile name={self.name!r} mode={self.mode!r}>"

    def readable(self):
        return self._writer is None

    def writable(self):
        return self._writer is not None

    def seekable(self):
        return True

    def fileno(self):
        return self._file.fileno()

    def _reading(self):
        self._check_open()
        if self._writer is not None:
            raise io.UnsupportedOperation("the file is open for writing")
        return self._buffer

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def read(self, size=-1):
        return self._reading().read(size)

    def read1(self, size=-1):
        return self._reading().read1(size)

    def readinto(self, buffer):
        return self._reading().readinto(buffer)

    def readinto1(self, buffer):
        return self._reading().readinto1(buffer)

    def peek(self, size=0):
        return self._reading().peek(size)

    def readline(self, size=-1):
        return self._reading().readline(size)

    def write(self, data):
        if self._writer is None or self.closed:
            self._check_open()
            raise io.UnsupportedOperation("the file is open for reading")
        return self._writer.write(data)

    def flush(self):
        self._check_open()
        if self._writer is not None and not self._finished:
            self._writer.flush()
            if hasattr(self._file, "flush"):
                self._file.flush()

    def tell(self):
        self._check_open()
        if self._writer is None:
            return self._buffer.tell()
        return self._writer.position

    def seek(self, offset, whence=io.SEEK_SET):
        if self._writer is None:
            return self._reading().seek(offset, whence)
        self._check_open()
        if whence == io.SEEK_CUR:
            offset += self._writer.position
        elif whence != io.SEEK_SET:
            raise ValueError("seek from the end is not supported in write mode")
        if offset < self._writer.position:
            raise OSError("negative seek in write mode")
        zeros = memoryview(bytes(min(offset - self._writer.position, 1 << 20)))
        while self._writer.position < offset:
            self.write(zeros[: offset - self._writer.position])
        return self._writer.position

    def close(self):
        """Finishes the stream (writing) or stops decoding (reading)."""
        if self.closed:
            return
        _open_files.discard(self)
        stream = self._buffer if self._writer is None else self._writer
        try:
            if stream is not None:
                stream.close()
        finally:
            self._finished = True
            try:
                if self._owns_file:
                    self._file.close()
            finally:
                super().close()

    def _close_in_forked_child(self):
        (self._buffer.raw if self._writer is None else self._writer).abandon()
        self.close()


# The files open in this process, for a forked child to close.
_open_files = weakref.WeakSet()


def _close_open_files_in_child():
    for file in list(_open_files):
        file._close_in_forked_child()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_close_open_files_in_child)


def open(file, mode="rb", level=0, threads=1, encoding=None, errors=None,
         newline=None):
    """Opens a norix stream for reading or writing, like gzip.open.

    mode is "rb" or "wb" (the default "rb"; "r", "w", "x" and "xb" too) for
    a NorixFile, or "rt", "wt" or "xt" for an io.TextIOWrapper around one,
    with encoding, errors and newline as for the built-in open. file is a
    path or a binary file object; level is that of norix.compress and
    applies to writing, threads those of norix.compress for writing and of
    norix.decompress for reading. Every argument is checked before a path
    is opened. See NorixFile.
    """
    if not isinstance(mode, str):
        raise TypeError(f"mode must be a str, not {type(mode).__name__}")
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode: {mode!r}")
        if encoding is not None:
            codecs.lookup(encoding)
        if errors is not None and not isinstance(errors, str):
            raise TypeError(f"errors must be a str, not {type(errors).__name__}")
        if newline not in _NEWLINES:
            raise ValueError(f"illegal newline value: {newline!r}")
    else:
        for name, value in (("encoding", encoding), ("errors", errors),
                            ("newline", newline)):
            if value is not None:
                raise ValueError(f"argument {name!r} not supported in binary mode")
    binary = NorixFile(file, mode.replace("t", ""), level, threads)
    if "t" not in mode:
        return binary
    try:
        return io.TextIOWrapper(binary, io.text_encoding(encoding), errors,
                                newline)
    except BaseException:
        binary.close()
        raise
