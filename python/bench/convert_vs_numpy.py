"""Times tavrolin.convert on a NumPy array against NumPy's own a * f + o,
and a scalar call.

Usage: PYTHONPATH=build/python python3 python/bench/convert_vs_numpy.py MODE [N] [REPEATS]

MODE is what one process does, REPEATS times (default 200) on one float64
array of N elements (default 1,000,000), so that two processes can be timed
side by side whole:

  tavrolin  tavrolin.convert(a, "ft", "m") into a new array
  numpy     a * f + o with the same f and o (the best NumPy gives for the
            job: one multiply and one add, a new array)
  both      the two in turn in this process, with the median of each and of
            their ratio taken pair by pair (below 1.2 meets the goal)
  scalar    tavrolin.convert(x, "ft", "m") on a float, N times: the time of
            one call

Both array modes import the same modules and build the same array, so
their start-up is the same.
"""

import sys
import time

import numpy as np

import tavrolin

FROM, TO = "ft", "m"


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "both"
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    a = np.random.default_rng(1).uniform(-1e3, 1e3, n)
    unit = tavrolin.unit(FROM)
    f, o = unit.factor / tavrolin.unit(TO).factor, 0.0
    # The same numbers either way, to the rounding of a different order.
    assert np.allclose(tavrolin.convert(a[:1000], FROM, TO), a[:1000] * f + o, rtol=1e-15, atol=0)

    if mode == "tavrolin":
        for _ in range(repeats):
            tavrolin.convert(a, FROM, TO)
    elif mode == "numpy":
        for _ in range(repeats):
            a * f + o
    elif mode == "scalar":
        x = 12.5
        convert = tavrolin.convert
        start = time.perf_counter()
        for _ in range(n):
            convert(x, FROM, TO)
        elapsed = time.perf_counter() - start
        empty = time.perf_counter()
        for _ in range(n):
            pass
        loop = time.perf_counter() - empty
        print(f"scalar call: {(elapsed - loop) / n * 1e9:.0f} ns ({n} calls, the loop's own time taken off)")
    elif mode == "both":
        ours, theirs, ratios = [], [], []
        for _ in range(repeats):
            start = time.perf_counter()
            tavrolin.convert(a, FROM, TO)
            middle = time.perf_counter()
            a * f + o
            end = time.perf_counter()
            ours.append(middle - start)
            theirs.append(end - middle)
            ratios.append((middle - start) / (end - middle))
        print(f"{n} elements, {repeats} pairs: tavrolin {median(ours) * 1e3:.3f} ms, "
              f"NumPy a*f+o {median(theirs) * 1e3:.3f} ms, ratio {median(ratios):.2f} "
              f"(min {min(ratios):.2f}, max {max(ratios):.2f})")
    else:
        sys.exit(f"unknown mode {mode!r}")


if __name__ == "__main__":
    main()
