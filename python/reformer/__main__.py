"""python3 -m reformer batch CASES.csv --out RESULTS.csv [--scheduler tcp://HOST:8786]
python3 -m reformer vectors [--feeds FEEDS.csv] [--severities GRID.csv] --out DIR

Solves every row of CASES.csv (columns naming case fields, see
``reformer.batch``) on a Dask cluster: the scheduler's, or a local cluster of
one worker process per core. Rows are appended to RESULTS.csv as chunks
finish; a batch run again with the same RESULTS.csv skips the cases done.
``vectors`` writes the planning vectors (``reformer.vectors``) of every feed
of FEEDS.csv at every severity of GRID.csv: rows naming a feed (column
"feed") or a severity (column "severity"), the other columns case fields."""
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
    vectors = commands.add_parser("vectors", help="base yields and their deltas, exact and differenced")
    vectors.add_argument("--feeds", help="CSV: a column 'feed' naming each feed, and case fields")
    vectors.add_argument("--severities", help="CSV: a column 'severity' naming each point, and case fields")
    vectors.add_argument("--out", required=True, help="directory of the vectors, two CSV files per point")
    vectors.add_argument("--scheduler", help="address of a Dask scheduler (default: a local cluster)")
    vectors.add_argument("--base", help="the case file the fields are set over (default: the built-in case)")
    vectors.add_argument("--tanks", type=int, help="tanks per reactor (default: the case's)")
    args = parser.parse_args(argv)

    import pandas as pd

    if args.command == "vectors":
        return _vectors(args)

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


def _vectors(args):
    import pandas as pd

    from . import vectors as _vectors

    def grid(path, key):
        return None if path is None else pd.read_csv(path).set_index(key)

    client = None
    if args.scheduler:
        from dask.distributed import Client
        client = Client(args.scheduler)
    try:
        result = _vectors.planning(grid(args.feeds, "feed"), grid(args.severities, "severity"), base=args.base,
                                   tanks=args.tanks, client=client)
    finally:
        if client is not None:
            client.close()
    _vectors.write(result, args.out)
    exact = sum(v["exact seconds"] for v in result.values())
    differenced = sum(v["differences seconds"] for v in result.values())
    print(f"{len(result)} points; exact deltas {exact:.2f} s (a solve and its sensitivities per point), "
          f"differences {differenced:.2f} s of solves ({differenced / exact:.1f} times as long); "
          f"vectors in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
