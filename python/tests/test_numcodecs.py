"""norix.numcodecs.Norix: chunks framed with their length around compress's
stream, decode with and without out, its configuration, damaged chunks, a
zarr array, and an array opened in a new process through the entry point."""

import hashlib
import importlib.metadata
import os
import subprocess
import sys
import textwrap

import pytest

np = pytest.importorskip("numpy")
numcodecs = pytest.importorskip("numcodecs")

import norix
from conftest import REPO, words
from norix.numcodecs import Norix

def chunk(size, dtype):
    data = words(size * np.dtype(dtype).itemsize, seed=size)
    return np.frombuffer(data, dtype=dtype)


# Sizes at the edges of a 16 MiB block, wider items, and zeros, which
# restore to far more than decompress first makes room for.
CHUNKS = {
    "0 bytes": lambda: chunk(0, "u1"),
    "1 byte": lambda: chunk(1, "u1"),
    "7 bytes": lambda: chunk(7, "u1"),
    "a block less 1": lambda: chunk((16 << 20) - 1, "u1"),
    "a block and 1": lambda: chunk((16 << 20) + 1, "u1"),
    "5001 doubles": lambda: chunk(5001, "<f8"),
    "1 MiB of zero int32": lambda: np.zeros(1 << 18, "<i4"),
}


@pytest.mark.parametrize("make", CHUNKS.values(), ids=CHUNKS.keys())
def test_a_chunk_is_its_length_then_the_stream_of_compress(make):
    codec = Norix(level=2)
    array = make()
    encoded = codec.encode(array)
    assert encoded[:8] == array.nbytes.to_bytes(8, "little")
    assert encoded[8:] == norix.compress(array, 2)

    assert bytes(codec.decode(encoded)) == array.tobytes()
    out = np.empty_like(array)
    codec.decode(memoryview(encoded), out=out)
    assert np.array_equal(out, array)


def test_a_two_dimensional_array_in_fortran_order_round_trips():
    array = np.asfortranarray(chunk(12 * 34, "<i4").reshape(12, 34))
    codec = Norix()
    out = np.zeros_like(array)
    codec.decode(codec.encode(array), out=out)
    assert np.array_equal(out, array)


def test_the_configuration_names_the_codec_and_gives_it_back():
    codec = Norix(level=3, threads=2)
    config = codec.get_config()
    assert config == {"id": "norix", "level": 3, "threads": 2}
    again = numcodecs.get_codec(config)
    assert isinstance(again, Norix) and again == codec
    assert repr(again) == "Norix(level=3, threads=2)"


@pytest.mark.parametrize("arguments, error", [
    ({"level": 5}, ValueError), ({"level": -1}, ValueError), ({"level": 1.0}, TypeError),
    ({"threads": -1}, ValueError), ({"threads": "2"}, TypeError)])
def test_a_bad_configuration_is_refused_when_made(arguments, error):
    with pytest.raises(error):
        Norix(**arguments)


def framed(length, stream):
    return length.to_bytes(8, "little") + stream


DATA = words(5000, seed=1)
STREAM = norix.compress(DATA)

DAMAGED = [
    # No room for the length.
    ("empty", b"", norix.ErrorCode.TRUNCATED_STREAM),
    ("seven bytes", bytes(7), norix.ErrorCode.TRUNCATED_STREAM),
    # A length no memory holds: decode must not ask for it up front.
    ("length of 2**62", framed(1 << 62, STREAM), norix.ErrorCode.TRUNCATED_STREAM),
    ("length of 2**64 - 1", framed((1 << 64) - 1, STREAM), norix.ErrorCode.TRUNCATED_STREAM),
    ("length one more", framed(len(DATA) + 1, STREAM), norix.ErrorCode.TRUNCATED_STREAM),
    ("length one less", framed(len(DATA) - 1, STREAM), norix.ErrorCode.OUTPUT_TOO_LONG),
    ("stream cut", framed(len(DATA), STREAM[:-40]), None),
]


@pytest.mark.parametrize("name, encoded, code", DAMAGED, ids=[row[0] for row in DAMAGED])
def test_a_damaged_chunk_raises_norix_error(name, encoded, code):
    with pytest.raises(norix.NorixError) as raised:
        Norix().decode(encoded)
    if code is not None:
        assert raised.value.code == code


def test_decode_into_out_of_another_size_raises():
    with pytest.raises(ValueError, match="room for 4999"):
        Norix().decode(framed(len(DATA), STREAM), out=np.empty(len(DATA) - 1, "u1"))


def test_a_zarr_array_stores_each_chunk_as_the_codec_encodes_it(tmp_path):
    zarr = pytest.importorskip("zarr")
    array = chunk(300_000, "<u2").reshape(600, 500)
    stored = zarr.open(str(tmp_path / "a.zarr"), mode="w", shape=array.shape,
                       chunks=(256, 500), dtype=array.dtype, compressor=Norix(level=1))
    stored[:] = array
    reopened = zarr.open(str(tmp_path / "a.zarr"), mode="r")
    assert reopened.compressor == Norix(level=1)
    assert np.array_equal(reopened[:], array)
    first_chunk = (tmp_path / "a.zarr" / "0.0").read_bytes()
    assert first_chunk == Norix(level=1).encode(np.ascontiguousarray(array[:256]))


def entry_point_folder(tmp_path):
    """A folder for the new process's path that declares the package's entry
    points, when norix is not installed (a build tree has no metadata):
    those of pyproject.toml, as pip would install them."""
    try:
        importlib.metadata.distribution("norix")
        return None
    except importlib.metadata.PackageNotFoundError:
        pass
    tomllib = pytest.importorskip("tomllib")
    groups = tomllib.loads((REPO / "python" / "pyproject.toml").read_text())[
        "project"]["entry-points"]
    info = tmp_path / "entry-points" / "norix-0.dist-info"
    info.mkdir(parents=True)
    (info / "METADATA").write_text("Metadata-Version: 2.1\nName: norix\nVersion: 0\n")
    (info / "entry_points.txt").write_text("".join(
        f"[{group}]\n" + "".join(f"{name} = {target}\n" for name, target in entries.items())
        for group, entries in groups.items()))
    return info.parent


def test_a_new_process_opens_a_zarr_array_without_importing_norix(tmp_path):
    zarr = pytest.importorskip("zarr")
    pytest.importorskip("entrypoints", reason="numcodecs finds entry points through it")
    array = chunk(70_000, "u1")
    zarr.save_array(str(tmp_path / "a.zarr"), array, chunks=20_000, compressor=Norix())
    environment = dict(os.environ)
    folder = entry_point_folder(tmp_path)
    if folder is not None:
        environment["PYTHONPATH"] = os.pathsep.join(
            [str(folder), *filter(None, [environment.get("PYTHONPATH")])])
    child = textwrap.dedent("""
        import hashlib, sys, zarr
        array = zarr.open(sys.argv[1], mode="r")
        data = array[:].tobytes()
        print(type(array.compressor).__module__, hashlib.sha256(data).hexdigest())
        """)
    run = subprocess.run([sys.executable, "-c", child, str(tmp_path / "a.zarr")],
                         env=environment, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["norix.numcodecs",
                                  hashlib.sha256(array.tobytes()).hexdigest()]
