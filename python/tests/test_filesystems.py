"""norix in fsspec's compression registry: the name and the extension,
files written through fsspec equal compress's stream, read back in binary
and text mode and by pandas, and norix without fsspec."""

import pytest

fsspec = pytest.importorskip("fsspec")

import norix
from conftest import run_python, words

# Around the 256 KiB in which a file is read and written.
SIZES = [0, 1, (256 << 10) - 1, (256 << 10) + 1]


def test_the_name_and_the_extension_are_registered():
    assert "norix" in fsspec.available_compressions()
    assert fsspec.utils.infer_compression("parts/0.csv.nx") == "norix"


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("compression", ["infer", "norix"])
def test_a_file_written_through_fsspec_is_compress_stream_and_reads_back(
        tmp_path, size, compression):
    data = words(size, seed=size)
    path = str(tmp_path / "data.bin.nx")
    with fsspec.open(path, "wb", compression=compression) as file:
        file.write(data)
    assert (tmp_path / "data.bin.nx").read_bytes() == norix.compress(data)
    with fsspec.open(path, "rb", compression=compression) as file:
        assert file.read() == data


def test_text_mode_writes_and_reads_lines(tmp_path):
    lines = [f"{n},{n * n}\n" for n in range(5000)]
    path = str(tmp_path / "squares.csv.nx")
    with fsspec.open(path, "wt", compression="infer", encoding="utf-8") as file:
        file.writelines(lines)
    assert (tmp_path / "squares.csv.nx").read_bytes() == norix.compress(
        "".join(lines).encode())
    with fsspec.open(path, "rt", compression="infer", encoding="utf-8") as file:
        assert list(file) == lines


def test_pandas_reads_and_writes_csv_through_fsspec(tmp_path):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"n": range(3000), "word": ["ab", "cde", "f"] * 1000})
    path = str(tmp_path / "frame.csv.nx")
    with fsspec.open(path, "wt", compression="infer") as file:
        frame.to_csv(file, index=False)
    assert (tmp_path / "frame.csv.nx").read_bytes() == norix.compress(
        frame.to_csv(index=False).encode())
    with fsspec.open(path, "rt", compression="infer") as file:
        pandas.testing.assert_frame_equal(pandas.read_csv(file), frame)


def test_norix_imports_without_fsspec():
    assert run_python("""
        import sys
        sys.modules["fsspec"] = None  # import fsspec raises ImportError
        import norix
        print(norix.decompress(norix.compress(b"abc"), 3).decode())
        """) == ["abc"]
