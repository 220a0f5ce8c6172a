"""norix in fsspec's compression registry, under the name "norix" and the
extension "nx", so that fsspec.open, and pandas and Dask through it, read
and write norix files. fsspec finds compressions only in its registry (it
has no entry points for them), so importing norix registers it."""

from ._file import NorixFile


def _norix_file(file, mode="rb", **options):
    # fsspec passes "r" or "w" and wraps text mode itself.
    return NorixFile(file, mode[0] + "b", **options)


def register():
    """Registers norix with fsspec where fsspec is installed; again is
    harmless."""
    try:
        from fsspec.compression import register_compression
    except ImportError:
        return
    register_compression("norix", _norix_file, "nx", force=True)
