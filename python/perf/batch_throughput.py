#!/usr/bin/env python3
"""A batch's throughput on local clusters of 1, 2, 4 and 8 worker processes
(one thread each): the same table of cases (inlet temperatures and H2/HC
over a grid) on each, wall time from the first task submitted to the last
row back (the cluster started beforehand and warmed by one case per
worker), and what the rate implies for a study of 100,000 cases on N
machines like this one. One run, no repetitions: a benchmark, not a test.

    PYTHONPATH=build/ci/python/package /usr/bin/python3 python/perf/batch_throughput.py [--cases 96] [--tanks N]
"""
import argparse
import os
import time

import pandas as pd
from dask.distributed import Client, LocalCluster

from reformer import batch


def table(n):
    return pd.DataFrame({"reactors.inlet_temperature_K": [765.15 + 2.0 * (k % 8) for k in range(n)],
                         "reactors.h2_hc_ratio": [4.0 + 0.25 * (k // 8) for k in range(n)]},
                        index=pd.Index([f"case{k}" for k in range(n)], name="case"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cases", type=int, default=96)
    parser.add_argument("--tanks", type=int, help="tanks per reactor (default: the case's)")
    parser.add_argument("--workers", default="1,2,4,8")
    args = parser.parse_args()
    cases = table(args.cases)
    cores = os.cpu_count() or 1
    print(f"{args.cases} cases, tanks {args.tanks or 'the case'}'s, {cores} cores")
    print(f"{'workers':>7} {'wall s':>8} {'cases/s':>8} {'s/case/worker':>14} {'vs linear':>9} {'100k cases, 1 machine':>22}")
    first = None
    for w in (int(v) for v in args.workers.split(",")):
        with LocalCluster(n_workers=w, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            batch.run(table(w), client, tanks=args.tanks, chunk_size=1, progress=False)  # every worker loaded
            started = time.perf_counter()
            got = batch.run(cases, client, tanks=args.tanks, chunk_size=2, progress=False)
            wall = time.perf_counter() - started
        assert got["converged"].all(), got[~got["converged"]]["failure"]
        rate = args.cases / wall
        first = first or rate
        print(f"{w:7d} {wall:8.2f} {rate:8.2f} {w / rate:14.3f} {rate / (first * w):9.2f} "
              f"{100000 / rate / 3600:19.2f} h")
    print("N machines of this size: the last line's hours / N (the scheduler and the CSV are not the limit "
          "at these rates: one row per case, appended per chunk)")


if __name__ == "__main__":
    main()
