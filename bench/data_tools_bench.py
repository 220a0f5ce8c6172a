#!/usr/bin/env python3
"""norix through Python's data tools, against their usual codecs.

Part 1: Dask's read_csv on a distributed.LocalCluster of --workers worker
processes (one thread each) over 8 CSV files made from the corpus's text
files (one row per line: file, line number, line), each file compressed
whole by norix level 0, gzip 6 and zstd 3 (the tools' defaults) and read
through fsspec's compression of the same name; and the files uncompressed.
The workers parse their partitions and send back only the row counts.
Ratio, and MB/s of CSV, the median of --repetitions runs.

Part 2: a zarr array of the corpus's bytes (the concatenation of its files)
chunked at 1 MiB, in memory, with norix.numcodecs.Norix against numcodecs'
Zstd and Blosc with LZ4 (Blosc on the calling thread alone, as the others):
ratio, and MB/s written and read, the median of --repetitions.

MB/s are 10^6 bytes of uncompressed data per second. With the norix package
and Debian's python3-dask, python3-distributed, python3-zarr and
python3-zstandard:

    PYTHONPATH=build/python python3 bench/data_tools_bench.py
"""

import argparse
import gzip
import tempfile
from pathlib import Path

import dask.dataframe
import distributed
import numcodecs
import numpy
import pandas
import zarr
import zstandard

import norix.dask
from norix.numcodecs import Norix

from python_bench import median_seconds

DEFAULT_CORPUS = Path(__file__).resolve().parents[1].parent / "shared" / "corpus"
TEXT_FILES = ["dickens", "nci", "xml"]
PARTS = 8


def csv_parts(corpus):
    rows = [(name, number, line)
            for name in TEXT_FILES
            for number, line in enumerate((corpus / name).read_bytes()
                                          .decode("latin-1").splitlines())]
    size = -(-len(rows) // PARTS)
    return [pandas.DataFrame(rows[start:start + size], columns=["file", "line", "text"])
            .to_csv(index=False).encode("latin-1") for start in range(0, len(rows), size)]


CSV_CODECS = {
    "none": (None, lambda data: data),
    "norix 0": ("norix", lambda data: norix.compress(data, 0)),
    "gzip 6": ("gzip", lambda data: gzip.compress(data, 6, mtime=0)),
    "zstd 3": ("zstd", zstandard.ZstdCompressor(level=3).compress),
}


def dask_read_csv(corpus, workers, repetitions):
    parts = csv_parts(corpus)
    total = sum(map(len, parts))
    rows = sum(data.count(b"\n") for data in parts) - len(parts)  # less the headers
    print(f"Dask read_csv, {workers} worker processes, {len(parts)} files, {total} bytes of CSV")
    print(f"{'codec':<9} {'ratio':>7} {'read_csv MB/s':>14}")
    with tempfile.TemporaryDirectory() as folder, \
            distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                     processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        norix.dask.register(client)
        for name, (compression, compress) in CSV_CODECS.items():
            stem, stored = name.replace(" ", "-"), 0
            for number, data in enumerate(parts):
                stream = compress(data)
                stored += len(stream)
                (Path(folder) / f"{stem}-{number}.csv").write_bytes(stream)
            frame = dask.dataframe.read_csv(
                f"{folder}/{stem}-*.csv", compression=compression, blocksize=None,
                encoding="latin-1", dtype=str, keep_default_na=False)
            count = lambda: client.compute(frame.shape[0]).result()
            if count() != rows:
                raise SystemExit(f"{name}: read_csv gave another number of rows")
            seconds = median_seconds(count, repetitions)
            print(f"{name:<9} {total / stored:7.3f} {total / seconds / 1e6:14.1f}", flush=True)


def zarr_chunks(corpus, repetitions):
    data = numpy.frombuffer(b"".join(
        path.read_bytes() for path in sorted(corpus.glob("*")) if path.name != "README.md"),
        dtype="u1")
    print(f"zarr, {data.nbytes} bytes of the corpus in 1 MiB chunks, in memory")
    print(f"{'codec':<12} {'ratio':>7} {'write MB/s':>11} {'read MB/s':>10}")
    numcodecs.blosc.use_threads = False
    codecs = {"norix 0": Norix(0), "norix 4": Norix(4), "Zstd 1": numcodecs.Zstd(1),
              "Zstd 3": numcodecs.Zstd(3), "Blosc lz4 5": numcodecs.Blosc("lz4", 5)}
    for name, codec in codecs.items():
        array = zarr.zeros(data.shape, chunks=1 << 20, dtype=data.dtype,
                           compressor=codec, store=zarr.MemoryStore())
        def write():
            array[:] = data
        write_seconds = median_seconds(write, repetitions)
        if not numpy.array_equal(array[:], data):
            raise SystemExit(f"{name}: the array did not read back")
        read_seconds = median_seconds(lambda: array[:], repetitions)
        print(f"{name:<12} {data.nbytes / array.nbytes_stored:7.3f}"
              f" {data.nbytes / write_seconds / 1e6:11.1f}"
              f" {data.nbytes / read_seconds / 1e6:10.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--repetitions", type=int, default=3)
    arguments = parser.parse_args()
    if not all((arguments.corpus / name).exists() for name in TEXT_FILES):
        print(f"no corpus at {arguments.corpus}: nothing to measure")
        return
    dask_read_csv(arguments.corpus, arguments.workers, arguments.repetitions)
    print()
    zarr_chunks(arguments.corpus, arguments.repetitions)


if __name__ == "__main__":
    main()
