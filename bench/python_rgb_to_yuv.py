"""yuvconv.rgb_to_yuv on a 1920x1080 frame, side by side in one run with the
same integer arithmetic written in NumPy and with the C++ conversion called
directly (through ctypes, into a buffer made beforehand). The repetitions of
the contenders are interleaved in a random order, so that a passing load falls
on all alike; each figure is the median of its repetitions, with the spread.

usage: python_rgb_to_yuv.py --kernel libpython_frame_kernel.so [--runs N]"""

import argparse
import ctypes
import random
import statistics
import time

import numpy as np

import yuvconv

ROWS = [(131, 258, 50, 16, 235), (-75, -148, 224, 128, 240), (224, -188, -36, 128, 240)]


def numpy_rgb_to_yuv(rgb):
    """The arithmetic as one would write it in NumPy: int32 sums, in place."""
    r, g, b = (rgb[..., c].astype(np.int32) for c in range(3))
    out = np.empty(rgb.shape, dtype=np.uint8)
    s = np.empty(r.shape, dtype=np.int32)
    t = np.empty(r.shape, dtype=np.int32)
    for c, (tr, tg, tb, offset, high) in enumerate(ROWS):
        np.multiply(r, tr, out=s)
        s += tg * g
        s += tb * b
        np.right_shift(s, 8, out=t)
        t &= 1
        s >>= 9
        s += t
        s += offset
        np.clip(s, 16, high, out=s)
        out[..., c] = s
    return out


def spread(samples):
    q = statistics.quantiles(samples, n=4)
    return f"{statistics.median(samples) * 1e3:8.3f} ms  (quartiles {q[0] * 1e3:.3f}-{q[2] * 1e3:.3f}, " \
           f"min {min(samples) * 1e3:.3f}, max {max(samples) * 1e3:.3f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kernel", required=True, help="the C++ frame kernel (libpython_frame_kernel.so)")
    parser.add_argument("--runs", type=int, default=31, help="repetitions of each contender")
    args = parser.parse_args()

    kernel = ctypes.CDLL(args.kernel)
    frame = np.random.default_rng(601).integers(0, 256, (1080, 1920, 3), dtype=np.uint8)
    pixels = frame.shape[0] * frame.shape[1]
    out = np.empty_like(frame)

    def direct(function):
        function.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        return lambda: function(frame.ctypes.data, out.ctypes.data, pixels)

    contenders = {
        "yuvconv.rgb_to_yuv": lambda: yuvconv.rgb_to_yuv(frame),
        "NumPy, the same arithmetic": lambda: numpy_rgb_to_yuv(frame),
        "C++ y_conv/u_conv/v_conv": direct(kernel.frame_by_functions),
        "C++ packed rows (output_for)": direct(kernel.frame_by_packed_rows),
        "yuvconv.rgb_to_yuv, a strided view": lambda: yuvconv.rgb_to_yuv(frame[:, ::-1]),
    }

    # All agree before anything is timed.
    expected = numpy_rgb_to_yuv(frame)
    assert np.array_equal(yuvconv.rgb_to_yuv(frame), expected)
    for name in ("C++ y_conv/u_conv/v_conv", "C++ packed rows (output_for)"):
        out[...] = 0
        contenders[name]()
        assert np.array_equal(out, expected), name

    times = {name: [] for name in contenders}
    order = [name for name in contenders for _ in range(args.runs)]
    random.Random(1).shuffle(order)
    for name in contenders:  # one warm-up each
        contenders[name]()
    for name in order:
        start = time.perf_counter()
        contenders[name]()
        times[name].append(time.perf_counter() - start)

    print(f"1920x1080 frame, {args.runs} repetitions each, interleaved; yuvconv {yuvconv.__version__}, "
          f"NumPy {np.__version__}")
    for name, samples in times.items():
        print(f"  {name:36s} {spread(samples)}")
    module = statistics.median(times["yuvconv.rgb_to_yuv"])
    numpy_median = statistics.median(times["NumPy, the same arithmetic"])
    cpp = statistics.median(times["C++ y_conv/u_conv/v_conv"])
    packed = statistics.median(times["C++ packed rows (output_for)"])

    def ratio_range(a, b):
        # The ratio of the medians, and of the quartiles against each other
        # (the slow quartile of one against the fast of the other and back).
        qa, qb = statistics.quantiles(times[a], n=4), statistics.quantiles(times[b], n=4)
        return f"{statistics.median(times[a]) / statistics.median(times[b]):.2f}x " \
               f"({qa[0] / qb[2]:.2f}x-{qa[2] / qb[0]:.2f}x)"

    print(f"NumPy / module:            {ratio_range('NumPy, the same arithmetic', 'yuvconv.rgb_to_yuv')}"
          f"   target >= 10x: {'met' if numpy_median >= 10 * module else 'NOT met'}")
    print(f"module / C++ functions:    {ratio_range('yuvconv.rgb_to_yuv', 'C++ y_conv/u_conv/v_conv')}"
          f"   target <= 2x: {'met' if module <= 2 * cpp else 'NOT met'}")
    print(f"module / C++ packed rows:  {ratio_range('yuvconv.rgb_to_yuv', 'C++ packed rows (output_for)')}")
    print(f"module: {pixels / module / 1e6:.0f} Mpixel/s; C++ functions {pixels / cpp / 1e6:.0f}, "
          f"packed rows {pixels / packed / 1e6:.0f}")


if __name__ == "__main__":
    main()
