"""norix: lossless block-wise ROLZ + Huffman compression.

One-shot calls::

    stream = norix.compress(data, level=2)
    data = norix.decompress(stream, max_length=len(data))

A stream records neither the length of its data nor a checksum: keep the
length (or the most you accept) beside it for decompress, and a checksum
where damage must not go unnoticed (see decompress).

Files, like gzip.open::

    with norix.open("notes.txt.nx", "wt", encoding="utf-8") as f:
        f.write(text)

Compressor and Decompressor keep their work areas for many calls; each
compress() call makes one whole stream, and streams joined end to end do
not decode. Their compressobj() and decompressobj() code one stream piece
by piece. Every compression and decompression releases the GIL. A
stream that norix refuses raises NorixError, a ValueError whose code says
what was wrong.

Data tools: where fsspec is installed, importing norix registers the
compression "norix" (extension .nx) with it, for fsspec.open, pandas and
Dask; norix.dask.register(client) does so on a Dask cluster's workers;
norix.numcodecs.Norix is the codec for zarr.
"""

from ._errors import ErrorCode, NorixError
from ._codec import Compressor, DecompressObject, Decompressor, compress, decompress
from ._file import NorixFile, open
from ._filesystems import register as _register_with_fsspec
from ._norix import CompressObject, __version__

_register_with_fsspec()

__all__ = [
    "CompressObject",
    "Compressor",
    "DecompressObject",
    "Decompressor",
    "ErrorCode",
    "NorixError",
    "NorixFile",
    "compress",
    "decompress",
    "open",
]
