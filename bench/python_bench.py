#!/usr/bin/env python3
"""The norix package against Python's other compressors, and its overhead.

Part 1: on the concatenation of the corpus files, norix levels 0 and 4
against zlib, bz2 and lzma (standard library) and zstandard, lz4 and brotli
(Debian's python3-zstandard, python3-lz4 and python3-brotli; each is left
out when it is not installed): ratio, and MB/s (10^6 bytes of uncompressed
data per second) both ways, the median of --repetitions calls.

Part 2: norix.compress and norix.decompress against the same calls made
from C++ inside the module, on 1 MiB of each corpus file, alternating the
two, median of --rounds pairs each: the package's overhead per call.

Part 3: 1 MB of the concatenation written through a file object in
10-byte, 100-byte and 4 KiB writes: norix.open against gzip.GzipFile and,
where installed, lz4.frame.open and zstandard's stream_writer; the median
of --repetitions runs, in microseconds per write.

Run it with a norix package on the path (pip install, or PYTHONPATH set to
<build>/python) and pinned to one core:

    taskset -c 14 python3 bench/python_bench.py
"""

import argparse
import bz2
import gzip
import importlib
import io
import lzma
import statistics
import sys
import time
import zlib
from pathlib import Path

import norix
from norix import _norix

DEFAULT_CORPUS = Path(__file__).resolve().parents[1].parent / "shared" / "corpus"


def norix_setting(level):
    return (f"norix {level}", lambda data: norix.compress(data, level),
            lambda stream, size: norix.decompress(stream, size))


def settings():
    """(name, compress, decompress(stream, size)) of every setting measured;
    the names of the packages left out."""
    rows = [norix_setting(0), norix_setting(4),
            ("zlib 6", lambda data: zlib.compress(data, 6), lambda s, n: zlib.decompress(s)),
            ("zlib 9", lambda data: zlib.compress(data, 9), lambda s, n: zlib.decompress(s)),
            ("bz2 9", lambda data: bz2.compress(data, 9), lambda s, n: bz2.decompress(s)),
            ("lzma 6", lambda data: lzma.compress(data, preset=6), lambda s, n: lzma.decompress(s))]
    missing = []
    optional = {
        "zstandard": lambda zstd: [
            (f"zstd {level}", zstd.ZstdCompressor(level=level).compress,
             lambda s, n: zstd.ZstdDecompressor().decompress(s, max_output_size=n))
            for level in (3, 8)],
        "lz4.frame": lambda lz4: [
            ("lz4 default", lz4.compress, lambda s, n: lz4.decompress(s))],
        "brotli": lambda brotli: [
            ("brotli 5", lambda data: brotli.compress(data, quality=5),
             lambda s, n: brotli.decompress(s))],
    }
    for module_name, make in optional.items():
        try:
            rows += make(importlib.import_module(module_name))
        except ImportError:
            missing.append(module_name)
    return rows, missing


def median_seconds(call, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def compare_codecs(data, repetitions):
    rows, missing = settings()
    if missing:
        print(f"left out (not installed): {', '.join(missing)}")
    print(f"{'setting':<13} {'ratio':>7} {'compress MB/s':>14} {'decompress MB/s':>16}")
    for name, compress, decompress in rows:
        stream = compress(data)
        if decompress(stream, len(data)) != data:
            sys.exit(f"{name}: the round trip failed")
        seconds_in = median_seconds(lambda: compress(data), repetitions)
        seconds_out = median_seconds(lambda: decompress(stream, len(data)), repetitions)
        print(f"{name:<13} {len(data) / len(stream):7.3f} {len(data) / seconds_in / 1e6:14.1f}"
              f" {len(data) / seconds_out / 1e6:16.1f}", flush=True)


def overhead(inputs, rounds):
    """Median seconds of the Python call over the C++ call, minus one."""
    print(f"{'input':<10} {'direction':<11} {'C++ ms':>8} {'Python ms':>10} {'overhead':>9}")
    for name, data in inputs.items():
        for level in (0, 4):
            stream = norix.compress(data, level)
            directions = {
                f"compress {level}": (lambda: norix.compress(data, level),
                                      lambda: _norix._compress_seconds(data, level)),
                "decompress": (lambda: norix.decompress(stream, len(data)),
                                lambda: _norix._decompress_seconds(stream, len(data))),
            }
            for direction, (python_call, cxx_seconds) in directions.items():
                python, cxx = [], []
                for _ in range(rounds):
                    start = time.perf_counter()
                    python_call()
                    python.append(time.perf_counter() - start)
                    cxx.append(cxx_seconds())
                py, cc = statistics.median(python), statistics.median(cxx)
                print(f"{name:<10} {direction:<11} {cc * 1e3:8.3f} {py * 1e3:10.3f}"
                      f" {py / cc - 1:+9.1%}", flush=True)


def file_writers():
    """(name, open a compressing file over a binary target) of Part 3."""
    rows = [("norix 0", lambda target: norix.open(target, "wb")),
            ("gzip 6", lambda target: gzip.GzipFile(fileobj=target, mode="wb", compresslevel=6))]
    optional = {
        "lz4.frame": lambda lz4: ("lz4 default", lambda target: lz4.open(target, "wb")),
        "zstandard": lambda zstd: ("zstd 3", lambda target: zstd.ZstdCompressor(level=3)
                                   .stream_writer(target, closefd=False)),
    }
    for module_name, make in optional.items():
        try:
            rows.append(make(importlib.import_module(module_name)))
        except ImportError:
            pass
    return rows


def small_writes(data, repetitions):
    print(f"{'setting':<13} {'write size':>10} {'us per write':>13} {'seconds':>8}")
    for write_size in (10, 100, 4096):
        pieces = [data[start : start + write_size] for start in range(0, len(data), write_size)]
        for name, open_writer in file_writers():
            def write_all():
                with open_writer(io.BytesIO()) as file:
                    for piece in pieces:
                        file.write(piece)
            seconds = median_seconds(write_all, repetitions)
            print(f"{name:<13} {write_size:>10} {seconds / len(pieces) * 1e6:13.2f}"
                  f" {seconds:8.3f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--repetitions", type=int, default=3,
                        help="timed calls per setting and direction (default 3)")
    parser.add_argument("--rounds", type=int, default=31,
                        help="alternating pairs per overhead figure (default 31)")
    parser.add_argument("--max-bytes", type=int, default=None,
                        help="take at most this many bytes of each corpus file")
    arguments = parser.parse_args()

    files = sorted(path for path in arguments.corpus.glob("*") if path.name != "README.md")
    if not files:
        print(f"no corpus at {arguments.corpus}: nothing to measure")
        return
    contents = {path.name: path.read_bytes()[: arguments.max_bytes] for path in files}
    concat = b"".join(contents.values())
    print(f"concatenation of {', '.join(contents)}: {len(concat)} bytes")
    compare_codecs(concat, arguments.repetitions)
    print()
    overhead({name: data[: 1 << 20] for name, data in contents.items()}, arguments.rounds)
    print()
    small_writes(concat[:1_000_000], arguments.repetitions)


if __name__ == "__main__":
    main()
