"""Eight Python threads at once: the kinetics give the serial results bit for
bit, calculator calls are serialised by the binding's lock, and the calls
run without the interpreter lock."""
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from reformer import _core, calculators, kinetics

from conftest import reaction_args, sample_case
from test_kinetics import REACTIONS

CASE, DESCRIPTOR, X = sample_case()
THREADS = 8
POINTS = np.stack([X * (1.0 + 1e-4 * i) for i in range(2000)])


def bits(values):
    return [np.asarray(v, dtype=np.float64).view(np.int64).tolist() for v in values]


def kinetics_work(_=None):
    out = []
    for reaction in REACTIONS:
        args = reaction_args(CASE, DESCRIPTOR, reaction)
        out += [kinetics.rate("R", *args, X), kinetics.rate("J", *args, X, raw=True),
                kinetics.rate("R", *args, POINTS[:50])]
    out += [kinetics.reactor_wide("R", DESCRIPTOR, X),
            kinetics.reactor_wide("J", DESCRIPTOR, X, raw=True)]
    return bits(out)


def test_kinetics_from_eight_threads_equal_serial():
    serial = kinetics_work()
    with ThreadPoolExecutor(THREADS) as pool:
        for result in pool.map(kinetics_work, range(THREADS)):
            assert result == serial


def test_calculators_from_eight_threads_equal_serial():
    inputs = {m: np.linspace(0.5, 1.5, calculators.shape(m)[0]) for m in calculators.MODELS}

    def work(_=None):
        return bits([calculators.call(m, x) for _ in range(20) for m, x in inputs.items()])

    serial = work()
    with ThreadPoolExecutor(THREADS) as pool:
        for result in pool.map(work, range(THREADS)):
            assert result == serial


def ticks_during(call):
    """How often another Python thread ran while `call` ran. The switch
    interval is made longer than the test, so a call that keeps the
    interpreter lock lets the other thread run not once."""
    count, stop = [0], threading.Event()

    def tick():
        while not stop.is_set():
            count[0] += 1
            time.sleep(0.0002)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.01)
        before = count[0]
        call()
        return count[0] - before
    finally:
        stop.set()
        ticker.join()
        sys.setswitchinterval(interval)


def batch_args():
    t, rev, rr, reactants, products, exponents, d = reaction_args(CASE, DESCRIPTOR, REACTIONS[1])
    return (t, rev, rr, reactants, products, exponents, d, POINTS, np.nan)


def test_calls_release_the_interpreter_lock():
    args = batch_args()
    assert ticks_during(lambda: sum(range(3_000_000))) == 0  # the measure works
    assert ticks_during(lambda: [_core.rate_at_points(*args) for _ in range(100)]) > 0
    x = np.linspace(0.5, 1.5, 450)
    f = np.zeros(300)
    assert ticks_during(lambda: [_core.calculator("NETCALC", x, f, 2, "", "")
                                 for _ in range(20000)]) > 0


def test_wall_time_falls_with_threads():
    """Reported, not asserted: 8 batches serially and on 8 threads."""
    args = batch_args()

    def batches(_=None):
        for _ in range(10):
            _core.rate_at_points(*args)

    start = time.perf_counter()
    for _ in range(THREADS):
        batches()
    serial = time.perf_counter() - start
    with ThreadPoolExecutor(THREADS) as pool:
        start = time.perf_counter()
        list(pool.map(batches, range(THREADS)))
        threaded = time.perf_counter() - start
    print(f"\n8 x 10 batches of {len(POINTS)} rates: serial {serial * 1e3:.1f} ms, "
          f"8 threads {threaded * 1e3:.1f} ms, speed-up {serial / threaded:.2f}")
