"""Executes a notebook headless, as a user's Jupyter would, and fails on any
cell's error: ``notebook.py NOTEBOOK [EXECUTED]`` (EXECUTED: where the
notebook is written with its outputs). Exit status 77 (skipped) without
nbclient or ipykernel."""
import pathlib
import sys

try:
    import ipykernel  # noqa: F401
    import nbclient
    import nbformat
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

source = pathlib.Path(sys.argv[1])
notebook = nbformat.read(source, as_version=4)
client = nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                                 resources={"metadata": {"path": str(source.parent)}})
try:
    client.execute()
except nbclient.exceptions.CellExecutionError as error:
    print(error, file=sys.stderr)
    sys.exit(1)
if len(sys.argv) > 2:
    nbformat.write(notebook, sys.argv[2])
