"""norix on a Dask cluster: the one line of set-up that lets every worker
read and write norix files through fsspec, as Dask's readers and writers
do (dask.bag.read_text, dask.dataframe.read_csv and to_csv with
compression="norix").

    client = distributed.Client(cluster)
    norix.dask.register(client)

A worker plugin, rather than a preload, because it needs no change to how
the workers are started and reaches the workers of a running cluster, those
that join later and those restarted. (A worker started with
`--preload norix` is set up too: importing norix registers it.) Without
either, a worker cannot unpickle a task whose file names the compression,
and distributed may wait for that task forever. Each worker needs norix
installed; a norix stream cannot be split, so each file is one partition,
as gzip's are.
"""

from distributed.diagnostics.plugin import WorkerPlugin

from ._filesystems import register as _register_with_fsspec


class NorixPlugin(WorkerPlugin):
    """Registers norix with fsspec on each worker."""

    name = "norix"

    def setup(self, worker):
        _register_with_fsspec()


def register(client):
    """Registers norix with fsspec here and on every worker of client's
    cluster, present and future."""
    _register_with_fsspec()
    # distributed 2023.12 renamed the call.
    add = getattr(client, "register_plugin", None) or client.register_worker_plugin
    add(NorixPlugin())
