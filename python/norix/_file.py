"""norix.open and NorixFile: a norix stream read or written as a file."""

import builtins
import io
import os

from ._norix import _StreamReader, _StreamWriter

_MODES = {"r": "rb", "rb": "rb", "w": "wb", "wb": "wb", "x": "xb", "xb": "xb"}


class _RestoredBytes(io.RawIOBase):
    """The restored bytes of a stream, as the raw file of a BufferedReader."""

    def __init__(self, reader):
        super().__init__()
        self._reader = reader

    def readable(self):
        return True

    def readinto(self, buffer):
        return self._reader.readinto(buffer)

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
    norix.compress for writing and of norix.decompress for reading.

    The stream is coded by one Encode or Decode call that spans the whole
    file and runs on a thread of its own, without the GIL; the file itself
    is read or written only by the thread that calls read or write, in
    pieces of 256 KiB. The data passes through in pieces too: at most one
    16 MiB block and the coder's work areas are held, whatever the size of
    the file.

    Writing: the bytes written to the file are the stream that
    norix.compress gives for everything written, so the file is complete
    only once close() has returned (closing also finishes the stream after
    an exception inside a with block, and for a file left open, when it is
    collected). flush() cannot send a block before it is full: ending a
    block early would change the stream.

    Reading: data restored before a damaged part of the stream can be read;
    then NorixError is raised. A failure of the file itself (OSError and the
    like) is raised as the file raised it. Either is raised again by every
    later read. close() before the end stops decoding.
    """

    def __init__(self, file, mode="rb", level=0, threads=1):
        if mode not in _MODES:
            raise ValueError(f"invalid mode: {mode!r}")
        self.mode = _MODES[mode]
        reading = self.mode == "rb"
        if isinstance(file, (str, bytes, os.PathLike)):
            self.name = os.fspath(file)
            self._file = builtins.open(file, self.mode)
            self._owns_file = True
        elif hasattr(file, "read" if reading else "write"):
            self.name = getattr(file, "name", "")
            self._file = file
            self._owns_file = False
        else:
            raise TypeError(
                "file must be a path or a binary file object with a "
                + ("read" if reading else "write") + " method")
        try:
            if reading:
                self._writer = None
                self._buffer = io.BufferedReader(
                    _RestoredBytes(_StreamReader(self._file, threads)))
            else:
                self._writer = _StreamWriter(self._file, level, threads)
        except BaseException:
            if self._owns_file:
                self._file.close()
            raise

    def __repr__(self):
        return f"<norix.NorixFile name={self.name!r} mode={self.mode!r}>"

    def readable(self):
        return self._writer is None

    def writable(self):
        return self._writer is not None

    def seekable(self):
        return False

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
        self._check_open()
        if self._writer is None:
            raise io.UnsupportedOperation("the file is open for reading")
        return self._writer.write(data)

    def close(self):
        """Finishes the stream (writing) or stops decoding (reading)."""
        if self.closed:
            return
        try:
            if self._writer is not None:
                self._writer.close()
            else:
                self._buffer.close()
        finally:
            try:
                if self._owns_file:
                    self._file.close()
            finally:
                super().close()


def open(file, mode="rb", level=0, threads=1, encoding=None, errors=None,
         newline=None):
    """Opens a norix stream for reading or writing, like gzip.open.

    mode is "rb" or "wb" (the default "rb"; "r", "w", "x" and "xb" too) for
    a NorixFile, or "rt", "wt" or "xt" for an io.TextIOWrapper around one,
    with encoding, errors and newline as for the built-in open. file is a
    path or a binary file object; level is that of norix.compress and
    applies to writing, threads those of norix.compress for writing and of
    norix.decompress for reading. See NorixFile.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode: {mode!r}")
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
