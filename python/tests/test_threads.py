"""Python threads compress side by side: every call releases the GIL, and
calls at the same time give what calls one after another give."""

import functools
import io
import threading
import time

import pytest

import norix
from conftest import BLOCK_SIZE, words


def released_the_gil(call):
    """Whether this thread ran Python code while `call` ran on another one,
    in the middle half of the call; it cannot while the call holds the GIL."""
    span = []

    def timed_call():
        span.append(time.perf_counter())
        call()
        span.append(time.perf_counter())

    thread = threading.Thread(target=timed_call)
    thread.start()
    moments = []
    while thread.is_alive():
        moments.append(time.perf_counter())
        time.sleep(0.0005)  # leaves the GIL to the call's own Python parts
    thread.join()
    start, end = span
    quarter = (end - start) / 4
    return any(start + quarter < moment < end - quarter for moment in moments)


@functools.cache
def block_and_stream():
    data = words(BLOCK_SIZE, seed=5)
    return data, norix.compress(data) * 3  # three times the data: a longer call


def write_to_bytesio(data):
    with norix.open(io.BytesIO(), "wb", level=4) as file:
        file.write(data)


CALLS = {
    "compress": lambda data, stream: norix.compress(data, 4),
    "compressor": lambda data, stream: norix.Compressor(4).compress(data),
    "decompress": lambda data, stream: norix.decompress(stream, 3 * len(data)),
    "decompressor": lambda data, stream: norix.Decompressor().decompress(stream, 3 * len(data)),
    "open_write": lambda data, stream: write_to_bytesio(data),
    "open_read": lambda data, stream: norix.open(io.BytesIO(stream)).read(),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_calls_release_the_gil(call):
    data, stream = block_and_stream()
    assert released_the_gil(lambda: call(data, stream))


def test_two_threads_at_once_give_what_one_thread_gives():
    inputs = [(words(300_000 + 1000 * n, seed=n), n % 5) for n in range(8)]
    expected = [norix.compress(data, level) for data, level in inputs]
    shared = norix.Compressor(level=2)
    start = threading.Barrier(2)
    results = {}

    def work(rows):
        start.wait()
        for n in rows:
            data, level = inputs[n]
            target = io.BytesIO()
            with norix.open(target, "wb", level=level) as file:
                file.write(data)
            results[n] = (norix.compress(data, level), target.getvalue(),
                          shared.compress(data), norix.decompress(expected[n], len(data)))

    threads = [threading.Thread(target=work, args=(range(first, 8, 2),)) for first in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for n, (data, _) in enumerate(inputs):
        assert results[n] == (expected[n], expected[n], norix.compress(data, 2), data)
