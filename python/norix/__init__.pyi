import enum
import io
import os
from typing import Literal, Protocol, overload

from _typeshed import ReadableBuffer, WriteableBuffer

_ReadMode = Literal["r", "rb"]
_WriteMode = Literal["w", "wb", "x", "xb"]
_TextMode = Literal["rt", "wt", "xt"]
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

class _Readable(Protocol):
    def read(self, size: int, /) -> ReadableBuffer: ...

class _Writable(Protocol):
    def write(self, data: bytes, /) -> object: ...

class ErrorCode(enum.IntEnum):
    INVALID_FLAG = 1
    INVALID_BLOCK_SIZE = 2
    BAD_LITERAL_CODE = 3
    BAD_BUCKET_CODE = 4
    LZ_DECODE_FAILED = 5
    TRUNCATED_STREAM = 6
    OUTPUT_TOO_LONG = 7

class NorixError(ValueError):
    code: ErrorCode
    def __init__(self, message: str, code: int) -> None: ...

__version__: str

def compress(data: ReadableBuffer, level: int = 0, threads: int = 1) -> bytes: ...
def decompress(data: ReadableBuffer, max_length: int, threads: int = 1) -> bytes: ...

class Compressor:
    def __init__(self, level: int = 0, threads: int = 1) -> None: ...
    @property
    def level(self) -> int: ...
    @property
    def threads(self) -> int: ...
    def compress(self, data: ReadableBuffer) -> bytes: ...

class Decompressor:
    def __init__(self, threads: int = 1) -> None: ...
    @property
    def threads(self) -> int: ...
    def decompress(self, data: ReadableBuffer, max_length: int) -> bytes: ...

class NorixFile(io.BufferedIOBase):
    mode: Literal["rb", "wb", "xb"]
    name: str | bytes
    def __init__(
        self,
        file: _Path | _Readable | _Writable,
        mode: _ReadMode | _WriteMode = "rb",
        level: int = 0,
        threads: int = 1,
    ) -> None: ...
    def read(self, size: int | None = -1) -> bytes: ...
    def read1(self, size: int = -1) -> bytes: ...
    def readinto(self, buffer: WriteableBuffer) -> int: ...
    def readinto1(self, buffer: WriteableBuffer) -> int: ...
    def peek(self, size: int = 0) -> bytes: ...
    def readline(self, size: int | None = -1) -> bytes: ...
    def write(self, data: ReadableBuffer) -> int: ...
    def flush(self) -> None: ...
    def tell(self) -> int: ...
    def seek(self, offset: int, whence: int = 0) -> int: ...
    def seekable(self) -> bool: ...
    def fileno(self) -> int: ...

@overload
def open(
    file: _Path | _Readable | _Writable,
    mode: _ReadMode | _WriteMode = "rb",
    level: int = 0,
    threads: int = 1,
    encoding: None = None,
    errors: None = None,
    newline: None = None,
) -> NorixFile: ...
@overload
def open(
    file: _Path | _Readable | _Writable,
    mode: _TextMode,
    level: int = 0,
    threads: int = 1,
    encoding: str | None = None,
    errors: str | None = None,
    newline: str | None = None,
) -> io.TextIOWrapper: ...
