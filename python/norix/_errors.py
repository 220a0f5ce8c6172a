"""The exception that norix raises for a stream it refuses, and its codes."""

import enum


class ErrorCode(enum.IntEnum):
    """Why norix refused a stream."""

    INVALID_FLAG = 1
    """A chunk flag other than 0 and 1."""
    INVALID_BLOCK_SIZE = 2
    """A chunk's slot count or payload size past its limit."""
    BAD_LITERAL_CODE = 3
    """Bits that match no literal/length code of their chunk."""
    BAD_BUCKET_CODE = 4
    """Bits that match no index-bucket code of their chunk."""
    LZ_DECODE_FAILED = 5
    """A chunk that does not restore exactly to its end position."""
    TRUNCATED_STREAM = 6
    """A stream cut inside a chunk."""
    OUTPUT_TOO_LONG = 7
    """A stream that restores to more than the max_length asked for."""


class NorixError(ValueError):
    """A stream that norix cannot restore, or one longer than max_length.

    code is the ErrorCode; str() of the exception says what was wrong, as
    "damaged stream: invalid chunk flag". A stream has no checksum, so not
    all damage is found: see norix.decompress.
    """

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.code = ErrorCode(code)

    def __reduce__(self):
        return type(self), (self.args[0], int(self.code))
