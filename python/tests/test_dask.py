"""norix on a Dask cluster of three worker processes: norix.dask.register
reaches every worker, present and future; read_text, read_csv and to_csv
run there with compression="norix", one partition per file, and every file
written is compress's stream of its bytes."""

import sys

import pytest

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
pytest.importorskip("dask.dataframe", reason="dask.dataframe needs pandas")
import cloudpickle
import dask.bag
import dask.dataframe
import pandas

import norix
import norix.dask
from conftest import words

WORKERS = 3
# A worker that cannot unpickle a task (an fsspec file naming a compression
# it does not know) leaves its result waiting forever: a failure must not
# hang the suite.
RESULT_SECONDS = 120

# The workers cannot import this file: its functions travel by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


def norix_is_registered():
    # Names fsspec alone: a reference to norix would import it on the worker.
    import fsspec.compression
    return "norix" in fsspec.compression.compr


@pytest.fixture(scope="module")
def cluster():
    """A client of a cluster of worker processes, registered with
    norix.dask.register, and which workers knew norix before."""
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            known_before = client.run(norix_is_registered)
            norix.dask.register(client)
            yield cluster, client, known_before


def test_register_reaches_every_worker_present_and_future(cluster):
    cluster, client, known_before = cluster
    assert list(known_before.values()) == [False] * WORKERS
    assert list(client.run(norix_is_registered).values()) == [True] * WORKERS
    cluster.scale(WORKERS + 1)
    client.wait_for_workers(WORKERS + 1)
    assert list(client.run(norix_is_registered).values()) == [True] * (WORKERS + 1)
    cluster.scale(WORKERS)


# Around the 256 KiB in which a file is read, and one empty file.
PART_SIZES = [0, 1, (256 << 10) - 1, (256 << 10) + 1, 600_000]


def test_read_text_gives_the_lines_of_every_file(cluster, tmp_path):
    _, client, _ = cluster
    texts = [words(size, seed=size).replace(b" ", b"\n") for size in PART_SIZES]
    for number, text in enumerate(texts):
        (tmp_path / f"{number}.nx").write_bytes(norix.compress(text))
    bag = dask.bag.read_text(str(tmp_path / "*.nx"), compression="norix")
    assert bag.npartitions == len(texts)
    lines = client.compute(bag).result(RESULT_SECONDS)
    assert lines == [line.decode() for text in texts for line in text.splitlines(True)]


def frame(rows, seed):
    return pandas.DataFrame({"n": range(seed, seed + rows),
                             "word": [f"w{(n * 7919) % 1000}" for n in range(rows)]})


def test_read_csv_and_to_csv_run_on_the_workers(cluster, tmp_path):
    _, client, _ = cluster
    parts = [frame(rows, seed) for seed, rows in enumerate([1, 2000, 40_000, 3])]
    (tmp_path / "parts").mkdir()
    for number, part in enumerate(parts):
        (tmp_path / "parts" / f"{number}.csv.nx").write_bytes(
            norix.compress(part.to_csv(index=False).encode()))

    read = dask.dataframe.read_csv(str(tmp_path / "parts" / "*.csv.nx"),
                                   compression="norix", blocksize=None)
    assert read.npartitions == len(parts)
    got = client.compute(read).result(RESULT_SECONDS)
    pandas.testing.assert_frame_equal(got.reset_index(drop=True),
                                      pandas.concat(parts, ignore_index=True))

    # Each partition is one file, compress's stream of what pandas writes.
    written = read.to_csv(str(tmp_path / "out" / "*.csv.nx"), compression="norix",
                          index=False, compute=False)
    for file in client.compute(written):
        file.result(RESULT_SECONDS)
    for number, part in enumerate(parts):
        assert (tmp_path / "out" / f"{number}.csv.nx").read_bytes() == norix.compress(
            part.to_csv(index=False).encode())
