"""Times tavrolin.convert against pint on the same NumPy arrays.

Usage: PYTHONPATH=build/python python3 python/bench/convert_vs_pint.py [N] [REPEATS]
(python/bench/run.sh does the setup and runs it). Each workload converts one
float64 array of N elements (default 1,000,000) in one call, tavrolin and
pint in turn REPEATS times (default 15); the ratio is pint's time over
tavrolin's taken pair by pair (above 1: tavrolin is faster), and the median
of the times and of the ratios is shown, since shared machines are noisy.
"""

import platform
import sys
import time

import numpy as np
import pint

import tavrolin

# name, tavrolin units, pint units: an offset, a plain factor, a compound unit.
WORKLOADS = [
    ("temperature F->C", ("F", "C"), ("degF", "degC")),
    ("length ft->m", ("ft", "m"), ("foot", "meter")),
    ("mass flow lb/h->kg/s", ("lb/h", "kg/s"), ("pound / hour", "kilogram / second")),
]


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def cpu_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    print(f"tavrolin {tavrolin.__version__}, pint {pint.__version__}, numpy {np.__version__}, "
          f"Python {platform.python_version()}")
    print(f"CPU: {cpu_name()}")
    print(f"{n:,} float64 elements per call, {repeats} pairs, medians")
    ureg = pint.UnitRegistry()
    values = np.random.default_rng(7).uniform(-100.0, 1000.0, n)
    print(f"{'workload':24} {'tavrolin ms':>12} {'pint ms':>10} {'pint/tavrolin':>14}")
    for name, (t_from, t_to), (p_from, p_to) in WORKLOADS:
        ours = tavrolin.convert(values, t_from, t_to)
        theirs = ureg.Quantity(values, p_from).to(p_to).magnitude
        # Pint's constants differ from the catalogue's in the last digits.
        if not np.allclose(ours, theirs, rtol=1e-6, atol=1e-9):
            print(f"WARNING: {name}: the two results differ", file=sys.stderr)
        pairs = [(timed(lambda: tavrolin.convert(values, t_from, t_to)),
                  timed(lambda: ureg.Quantity(values, p_from).to(p_to).magnitude)) for _ in range(repeats)]
        t = median(a for a, _ in pairs)
        p = median(b for _, b in pairs)
        ratio = median(b / a for a, b in pairs)
        print(f"{name:24} {t * 1e3:12.2f} {p * 1e3:10.2f} {ratio:14.2f}")


if __name__ == "__main__":
    main()
