"""Shared inputs of the package's tests."""

import os
import random
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
CORPUS = REPO.parent / "shared" / "corpus"
DAMAGED_STREAMS = REPO / "fuzz" / "corpus" / "decode_fuzzer"

BLOCK_SIZE = 16 << 20
LEVELS = range(5)


def words(size, seed):
    """size bytes of seeded text: compressible, with matches of all lengths."""
    rng = random.Random(seed)
    vocabulary = [bytes(rng.choices(b"abcdefghijklmnopqrstuvwxyz", k=rng.randint(1, 12)))
                  for _ in range(2000)]
    text = b" ".join(rng.choices(vocabulary, k=size // 5 + 1))
    return text[:size]


# The tests that measure or limit a process's memory read /proc, and skip
# under a sanitizer, whose memory is not the calls'.
measures_memory = pytest.mark.skipif(
    sys.platform != "linux" or os.environ.get("NORIX_SANITIZED") == "1",
    reason="needs Linux and no sanitizer")

# Defined in every run_python child: its peak resident memory in MiB. (The
# peak of getrusage would include the parent's, from before the exec.)
_PEAK_MIB = """
def peak_mib():
    with open("/proc/self/status") as status:
        line = next(line for line in status if line.startswith("VmHWM:"))
    return int(line.split()[1]) // 1024
"""


def run_python(code, *arguments):
    """Runs code in a fresh interpreter and returns the words it printed."""
    program = _PEAK_MIB + textwrap.dedent(code)
    return subprocess.run([sys.executable, "-c", program, *map(str, arguments)],
                          check=True, capture_output=True, text=True).stdout.split()


@pytest.fixture(scope="session")
def corpus_file():
    """The bytes of a corpus file, and the corpus README's stream digests."""
    def load(name):
        path = CORPUS / name
        if not path.exists():
            pytest.skip(f"no corpus at {CORPUS}")
        digests = {}
        for line in (CORPUS / "README.md").read_text().splitlines():
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            if len(cells) == 4 and cells[0] == name and cells[1].isdigit():
                digests[int(cells[1])] = cells[3]
        return path.read_bytes(), digests
    return load
