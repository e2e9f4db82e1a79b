"""python3 -m reformer batch CASES.csv --out RESULTS.csv [--scheduler tcp://HOST:8786]

Solves every row of CASES.csv (columns naming case fields, see
``reformer.batch``) on a Dask cluster: the scheduler's, or a local cluster of
one worker process per core. Rows are appended to RESULTS.csv as chunks
finish; a batch run again with the same RESULTS.csv skips the cases done."""
import argparse
import sys


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m reformer", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    batch = commands.add_parser("batch", help="solve a table of cases on a Dask cluster")
    batch.add_argument("cases", help="CSV: a column 'case' naming each case, and one column per case field")
    batch.add_argument("--out", required=True, help="CSV the results are appended to")
    batch.add_argument("--scheduler", help="address of a Dask scheduler (default: a local cluster)")
    batch.add_argument("--base", help="the case file the fields are set over (default: the built-in case)")
    batch.add_argument("--tanks", type=int, help="tanks per reactor (default: the case's)")
    batch.add_argument("--chunk", type=int, default=4, help="cases per task (default: 4)")
    args = parser.parse_args(argv)

    import pandas as pd

    from . import batch as _batch
    cases = pd.read_csv(args.cases)
    if "case" in cases.columns:
        cases = cases.set_index("case")
    client = None
    if args.scheduler:
        from dask.distributed import Client
        client = Client(args.scheduler)
    try:
        result = _batch.run(cases, client, base=args.base, tanks=args.tanks, chunk_size=args.chunk,
                            out=args.out)
    finally:
        if client is not None:
            client.close()
    failed = int((~result["converged"].astype(bool)).sum())
    print(f"{len(result)} cases, {failed} failed; results in {args.out}")
    return 0 if failed == 0 else 3


if __name__ == "__main__":
    sys.exit(main())
