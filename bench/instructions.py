#!/usr/bin/env python3
"""Instructions per call of every entry point and mode, the library's own.

Runs the instruction-count driver once under callgrind; the driver dumps the
counts of each case separately. For each case the library's own instructions
are the inclusive cost of the calls into the library minus the inclusive
cost of the calls that the library makes into the host services (HOST_*), so
the host's work is excluded and the library's use of the C mathematics library
is included. For "S" and "J" the figure is also given per entry.

The library is the file that the driver loaded, as its tag names it, and is
recognised in the dump by its resolved path, whatever the file is called (the
build's versioned file libreformer.so.MAJOR.MINOR.PATCH, a symbolic link to it,
or a private copy). A case with no calls into the library is an error, not 0.

    bench/instructions.py BUILD_DIR             compare with bench/instructions.baseline
    bench/instructions.py BUILD_DIR --update    write the baseline anew

Exits 1 when a case takes more than --tolerance (default 10%) more
instructions per call than the baseline says. Counts depend on the compiler
and its options: the baseline is for the "ci" preset (GCC, RelWithDebInfo).
"""

import argparse
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BASELINE = os.path.join(HERE, "instructions.baseline")
TAG = re.compile(r"(\S+) calls=(\d+) entries=(\d+) library=(.+)$")


def own_instructions(path):
    """(tag, library's own instructions, calls into the library) of one callgrind dump."""
    tag = library = None
    names, objects = {}, {}  # function id -> name, function id -> object id
    ob_names = {}  # object id -> file name
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines()

    def ident(value, table):
        """The id of a compressed name, "(id) name" where it is first given, else "(id)"."""
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            table.setdefault(value, value)
            return value
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return m.group(1)

    # First pass: every name, wherever it is first given (an object's name may
    # first stand on a cob= line), and the object of every function that has a
    # cost of its own.
    ob = None
    for line in lines:
        if line.startswith("desc: Trigger: Client Request: "):
            tag = line[len("desc: Trigger: Client Request: "):]
            m = TAG.match(tag)
            library = os.path.realpath(m.group(4)) if m else None
        elif line.startswith("ob="):
            ob = ident(line[3:], ob_names)
        elif line.startswith("cob="):
            ident(line[4:], ob_names)
        elif line.startswith("fn="):
            objects.setdefault(ident(line[3:], names), ob)
        elif line.startswith("cfn="):
            ident(line[4:], names)

    resolved = {}

    def in_library(obj):
        if obj not in resolved:
            name = ob_names.get(obj) if obj is not None else None
            resolved[obj] = library is not None and name is not None and \
                os.path.realpath(name) == library
        return resolved[obj]

    # Second pass: the inclusive cost of the calls across the library's border.
    into_library = host = calls_in = 0
    ob = cob = fn = cfn = None
    pending = False
    for line in lines:
        if line.startswith("ob="):
            ob = ident(line[3:], ob_names)
        elif line.startswith("cob="):
            cob = ident(line[4:], ob_names)
        elif line.startswith("fn="):
            fn = ident(line[3:], names)
        elif line.startswith("cfn="):
            cfn = ident(line[4:], names)
        elif line.startswith("calls="):
            pending = True
            count = int(line[6:].split()[0])
        elif pending and line and (line[0].isdigit() or line[0] in "+-*"):
            pending = False
            cost = int(line.split()[1])
            caller_in = in_library(objects.get(fn, ob))
            callee_in = in_library(objects.get(cfn, cob or ob))
            if callee_in and not caller_in:
                into_library += cost
                calls_in += count
            elif caller_in and not callee_in and names.get(cfn, "").startswith("HOST_"):
                host += cost
            cob = None
    return tag, into_library - host, calls_in


def measure(build_dir, calls):
    driver = os.path.join(build_dir, "bench", "reformer_instructions")
    if not os.path.exists(driver):
        sys.exit(f"instructions.py: {driver} not found; build the benchmarks first")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--dump-instr=no",
             f"--callgrind-out-file={out}", driver, str(calls)],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dumps = sorted(glob.glob(out + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))
        with concurrent.futures.ThreadPoolExecutor() as pool:
            results = list(pool.map(own_instructions, dumps))
    figures = {}
    for tag, own, calls_in in results:
        if not tag:
            continue
        m = TAG.match(tag)
        if not m:
            sys.exit(f"instructions.py: a dump's tag is not understood: {tag}")
        name, n, entries = m.group(1), int(m.group(2)), int(m.group(3))
        if calls_in < n:
            sys.exit(f"instructions.py: {name}: {calls_in} calls into {m.group(4)} found in the "
                     f"dump, {n} made; the library's object is not recognised")
        figures[name] = (own / n, entries)
    return figures


def read_baseline():
    baseline = {}
    if os.path.exists(BASELINE):
        for line in open(BASELINE, encoding="utf-8"):
            line = line.split("#", 1)[0].split()
            if len(line) >= 2:
                baseline[line[0]] = float(line[1])
    return baseline


def write_baseline(figures):
    with open(BASELINE, "w", encoding="utf-8") as f:
        f.write("# The library's own instructions per call (host services excluded), per case.\n")
        f.write("# Written by: bench/instructions.py BUILD_DIR --update (ci preset, GCC).\n")
        f.write("# case  instructions-per-call  entries\n")
        for name, (per_call, entries) in figures.items():
            f.write(f"{name} {per_call:.1f} {entries}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--update", action="store_true", help="write the baseline anew")
    parser.add_argument("--tolerance", type=float, default=0.10,
                        help="allowed growth over the baseline (default 0.10)")
    parser.add_argument("--calls", type=int, default=100, help="calls per case")
    args = parser.parse_args()

    figures = measure(args.build_dir, args.calls)
    baseline = read_baseline()
    slower = []
    print(f"{'case':<36} {'instr/call':>11} {'entries':>8} {'instr/entry':>12} {'baseline':>10} {'change':>8}")
    for name, (per_call, entries) in figures.items():
        mode = name.rsplit("/", 1)[1]
        per_entry = f"{per_call / entries:.2f}" if entries and mode in ("S", "J") else "-"
        base = baseline.get(name)
        change = "new"
        if base is not None:
            change = f"{(per_call - base) / base:+.1%}" if base else ("=" if per_call == 0 else "+inf")
            if per_call > base * (1 + args.tolerance) + 0.5:
                slower.append((name, base, per_call))
        base_text = f"{base:.1f}" if base is not None else "-"
        print(f"{name:<36} {per_call:>11.1f} {entries:>8} {per_entry:>12} {base_text:>10} {change:>8}")
    for name in baseline:
        if name not in figures:
            print(f"{name:<36} {'(gone)':>11}")

    print("\nTarget: reactor-wide S and J at most 4 library instructions per entry:")
    for mode in ("S", "J"):
        per_call, entries = figures.get(f"UKINGEQN/equations/{mode}", (0, 0))
        if not entries:
            print(f"- {mode}: not meaningful (no entries: not built)")
        else:
            per_entry = per_call / entries
            verdict = "met" if per_entry <= 4 else f"missed by {per_entry / 4:.2f}x"
            print(f"- {mode}: {per_entry:.2f} per entry, {verdict}")

    if args.update:
        write_baseline(figures)
        print(f"baseline written: {BASELINE}")
        return 0
    if slower:
        print(f"\n{len(slower)} case(s) more than {args.tolerance:.0%} above the baseline:")
        for name, base, now in slower:
            print(f"  {name}: {base:.1f} -> {now:.1f} instructions per call")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
