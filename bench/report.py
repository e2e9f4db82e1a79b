#!/usr/bin/env python3
"""One benchmark run, printed as a table of ratios.

Runs BUILD_DIR/bench/reformer_bench in rounds, by default five, each running
every benchmark once for at least 0.05 s, in a new random order per round, and
keeps the fastest round of each benchmark. Extra options, such as
--benchmark_min_time=0.5, --benchmark_repetitions=3 (the number of rounds) or
--benchmark_filter=UKINGEQN, go to the benchmark binary unchanged and replace
the defaults they name. Prints a Markdown table: entry point, case, mode,
nanoseconds per call, host calls per call, and the row's time divided by each
peer's over the same inputs: central finite differences of "R" (FD) and
forward-mode automatic differentiation (AD), both for "J", and the host-call
floor (the entry point's own host service calls replayed alone) for every
mode that calls the host. Then the targets, each met or missed by how much.
Progress, one line per benchmark, goes to standard error.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

# The fastest of five short repetitions: another process on the machine can
# only slow a repetition down, so the fastest stands up best to a busy
# machine. Each round runs every benchmark once in a new random order, so that
# a burst of load elsewhere slows one repetition of many rows rather than
# every repetition of a few. Options given on the command line take the place
# of these.
DEFAULTS = {"--benchmark_min_time": "0.05", "--benchmark_repetitions": "5",
            "--benchmark_enable_random_interleaving": "true"}


def arguments(argv):
    parser = argparse.ArgumentParser(
        prog="bench/report.py", description=__doc__.split("\n\n", 1)[0],
        epilog=__doc__.split("\n\n", 1)[1], formatter_class=argparse.RawDescriptionHelpFormatter,
        usage="%(prog)s [-h] BUILD_DIR [--benchmark_OPTION=VALUE ...]")
    parser.add_argument("build_dir", metavar="BUILD_DIR", help="a build with benchmarks, e.g. build/ci")
    args, options = parser.parse_known_args(argv)
    wrong = [o for o in options if not o.startswith("--benchmark_")]
    if wrong:
        parser.error("not a benchmark option: " + " ".join(wrong))
    return args.build_dir, options


def run(build_dir, options):
    """The benchmark binary's JSON output, the runs of every round together."""
    binary = f"{build_dir}/bench/reformer_bench"
    if not os.access(binary, os.X_OK):
        sys.exit(f"bench/report.py: no benchmark binary {binary} (build with benchmarks first)")
    given = dict(o.split("=", 1) if "=" in o else (o, "") for o in options)
    settings = {**DEFAULTS, **given}
    rounds = int(settings.pop("--benchmark_repetitions"))
    passed = [f"{k}={v}" if v else k for k, v in settings.items()] + ["--benchmark_repetitions=1"]
    listed = subprocess.run([binary, "--benchmark_list_tests=true",
                             *[o for o in passed if o.startswith("--benchmark_filter")]],
                            check=True, capture_output=True, text=True).stdout.split()
    names = set(listed)
    tty = sys.stderr.isatty()
    data = None
    with tempfile.TemporaryDirectory() as scratch:
        for r in range(1, rounds + 1):
            out, err = f"{scratch}/round{r}.json", f"{scratch}/round{r}.err"
            with open(err, "w") as errors:
                child = subprocess.Popen([binary, *passed, f"--benchmark_out={out}",
                                          "--benchmark_out_format=json"],
                                         stdout=subprocess.PIPE, stderr=errors, text=True)
                done = 0
                for line in child.stdout:
                    words = line.split()
                    if words and words[0] in names:
                        done += 1
                        progress = f"round {r}/{rounds}: {done}/{len(listed)} {words[0]}"
                        print(f"\r\033[K{progress}" if tty else progress, end="" if tty else "\n",
                              file=sys.stderr, flush=True)
            if child.wait() != 0:
                sys.stderr.write(open(err).read())
                sys.exit(f"bench/report.py: {binary} failed in round {r} (exit status {child.returncode})")
            with open(out) as f:
                this = json.load(f)
            if data is None:
                data = this
            else:
                data["benchmarks"] += this["benchmarks"]
    if tty:
        print(file=sys.stderr)
    return data


def nanoseconds(b):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def collect(data):
    """{(entry, case): {mode: fastest repetition}} in the order the benchmarks
    are registered (the repetitions run interleaved)."""
    rows, first, errors = {}, {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        if b.get("error_occurred"):
            errors.setdefault(b["name"], b.get("error_message"))
            continue
        parts = b.get("run_name", b["name"]).split("/")
        entry, case, mode, args = parts[0], parts[1], parts[2], parts[3:]
        if args:
            case += " " + " ".join(args)
        order = (b.get("family_index", 0), b.get("per_family_instance_index", 0))
        first[(entry, case)] = min(first.get((entry, case), order), order)
        modes = rows.setdefault((entry, case), {})
        if mode not in modes or nanoseconds(b) < nanoseconds(modes[mode]):
            modes[mode] = b
    for name, message in errors.items():
        print(f"error: {name}: {message}", file=sys.stderr)
    return {key: rows[key] for key in sorted(rows, key=lambda k: first[k])}


def ratio(row, mode, peer):
    if mode not in row or peer not in row:
        return None
    if peer.startswith("floor") and not row[peer].get("host_calls"):
        return None  # no host calls to compare with
    return nanoseconds(row[mode]) / nanoseconds(row[peer])


def fmt(value, digits=3):
    if value is None:
        return "-"
    return f"{value:.{digits}g}" if value < 1000 else f"{value:.0f}"


def table(rows):
    lines = ["| entry point | case | mode | ns/call | entries | host calls | J÷FD | J÷AD | ÷floor |",
             "|---|---|---|---:|---:|---:|---:|---:|---:|"]
    for (entry, case), row in rows.items():
        for mode in ("R", "S", "J", "I", "2"):
            if mode not in row:
                continue
            b = row[mode]
            fd = ratio(row, mode, "FD") if mode == "J" else None
            ad = ratio(row, mode, "AD") if mode == "J" else None
            floor = ratio(row, mode, "floor-" + mode)
            calls, entries = b.get("host_calls"), b.get("entries")
            lines.append(f"| {entry} | {case} | {mode} | {fmt(nanoseconds(b))} | "
                         f"{'-' if entries is None else int(entries)} | "
                         f"{'-' if calls is None else int(calls)} | {fmt(fd)} | {fmt(ad)} | {fmt(floor)} |")
    return "\n".join(lines)


def targets(rows):
    """(target, verdict) for every target the run can judge."""
    verdicts = []

    def judge(text, row, peer, limit):
        if row is None or "J" not in row:
            verdicts.append((text, "not measured"))
            return
        if not row["J"].get("entries"):
            verdicts.append((text, "not meaningful: J answers no entries (not built)"))
            return
        r = ratio(row, "J", peer)
        if r is None:
            verdicts.append((text, "no peer figure"))
        elif r <= limit:
            verdicts.append((text, f"met ({fmt(r)})"))
        else:
            verdicts.append((text, f"missed by {r / limit:.2f}x ({fmt(r)}, limit {fmt(limit)})"))

    wide = rows.get(("UKINGEQN", "equations"))
    judge("reactor-wide J at least 50x faster than FD", wide, "FD", 1 / 50)
    judge("reactor-wide J at least 5x faster than AD", wide, "AD", 1 / 5)
    rate = rows.get(("UKINRATE", "type1-reverse m:2"))
    judge("rate J (type 1, reverse, two products) at least 8x faster than FD", rate, "FD", 1 / 8)
    judge("rate J (type 1, reverse, two products) at least 2x faster than AD", rate, "AD", 1 / 2)
    floors = []
    for (entry, case), row in rows.items():
        if entry in ("UKINRATE", "UKINGEQN") and "floor-J" in row:
            before = len(verdicts)
            judge(f"{entry} {case}", row, "floor-J", 1.5)
            floors.append(verdicts.pop(before))
    met = [t for t, v in floors if v.startswith("met")]
    missed = [f"{t}: {v}" for t, v in floors if v.startswith("missed")]
    other = sorted({v for _, v in floors if not v.startswith(("met", "missed"))})
    summary = f"met for {len(met)} of {len(floors)}"
    if missed:
        summary += "; missed: " + "; ".join(missed)
    if other:
        summary += "; otherwise " + "; ".join(other)
    verdicts.append(("every kinetics J within 1.5x of its host-call floor", summary))
    return verdicts


def main():
    data = run(*arguments(sys.argv[1:]))
    ctx = data["context"]
    rows = collect(data)
    print(f"{ctx.get('date')} on {ctx.get('host_name')}: {ctx.get('num_cpus')} CPUs at "
          f"{ctx.get('mhz_per_cpu')} MHz; library {ctx.get('library')}\n")
    print(table(rows))
    print("\nns/call: the fastest repetition. Ratios: this row's time over the peer's "
          "(below 1: the row is faster).\n")
    print("Targets (instructions per entry: bench/instructions.py):")
    for text, verdict in targets(rows):
        print(f"- {text}: {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
