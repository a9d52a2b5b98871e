"""The module's conversion: every RGB triple through rgb_to_yuv against the
arithmetic written out in NumPy, the scalar functions against the same, views
of every kind read in place, flags, and every way to call it wrongly."""

import ast
import inspect
import os
import pydoc
import sys
import threading
import time
import tracemalloc

import numpy as np
import pytest

import yuvconv

# The tap table, written out again here so that the module is checked against
# an independent copy of the arithmetic: taps on R, G, B, offset, upper limit.
ROWS = [(131, 258, 50, 16, 235), (-75, -148, 224, 128, 240), (224, -188, -36, 128, 240)]


def reference(rgb):
    """Y, U, V for an (..., 3) array: sums in int32, floor((s + 256) / 512)."""
    r, g, b = (rgb[..., c].astype(np.int32) for c in range(3))
    out = np.empty(rgb.shape, dtype=np.uint8)
    for c, (tr, tg, tb, offset, high) in enumerate(ROWS):
        s = tr * r + tg * g + tb * b
        out[..., c] = np.clip((s >> 9) + ((s >> 8) & 1) + offset, 16, high)
    return out


def all_triples(start, stop):
    """The triples numbered start to stop - 1 (R in the high byte)."""
    n = np.arange(start, stop, dtype=np.uint32)
    return np.stack([n >> 16, (n >> 8) & 0xFF, n & 0xFF], axis=-1).astype(np.uint8)


# The edge cases of the arithmetic, and the component functions' own values.
EXAMPLES = [
    ((255, 255, 255), (0xEB, 0x80, 0x80)),
    ((0, 0, 0), (0x10, 0x80, 0x80)),
    ((255, 0, 0), (0x51, 0x5B, 0xF0)),
    ((0, 255, 0), (0x90, 0x36, 0x22)),
    ((0, 0, 255), (0x29, 0xF0, 0x6E)),
    ((128, 128, 128), (0x7E, 0x80, 0x80)),
    ((0, 32, 20), (0x22, 0x80, 0x73)),  # U sum exactly -0.5 x 512: 128, not 127
    ((1, 8, 0), (0x14, 0x7E, 0x7E)),  # V sum exactly -2.5 x 512: 126, not 125
    ((255, 255, 0), (0xD2, 0x11, 0x92)),  # the smallest U, 17
    ((0, 255, 255), (0xA9, 0xA6, 0x10)),  # the smallest V, 16
]


@pytest.mark.parametrize("rgb, yuv", EXAMPLES)
def test_examples(rgb, yuv):
    assert (yuvconv.y_conv(*rgb), yuvconv.u_conv(*rgb), yuvconv.v_conv(*rgb)) == yuv
    assert tuple(reference(np.array(rgb, dtype=np.uint8))) == yuv
    assert tuple(yuvconv.rgb_to_yuv(np.array(rgb, dtype=np.uint8))) == yuv


def test_every_triple_equals_the_arithmetic():
    chunk = 1 << 20
    for start in range(0, 1 << 24, chunk):
        rgb = all_triples(start, start + chunk)
        got = yuvconv.rgb_to_yuv(rgb)
        expected = reference(rgb)
        if not np.array_equal(got, expected):
            bad = np.flatnonzero((got != expected).any(axis=-1))[0]
            pytest.fail(f"RGB {tuple(rgb[bad])}: got {tuple(got[bad])}, expected {tuple(expected[bad])}")
        # The strided walk beside the packed loop, on every triple too: a
        # reversed view, and set flags; a clear flag passes every triple through.
        assert np.array_equal(yuvconv.rgb_to_yuv(rgb[::-1])[::-1], expected)
        assert np.array_equal(yuvconv.rgb_to_yuv(rgb, flags=np.ones(chunk, np.uint8)), expected)
        assert np.array_equal(yuvconv.rgb_to_yuv(rgb, flags=np.zeros(chunk, np.uint8)), rgb)


def test_scalar_functions_equal_the_arithmetic():
    # Every R with a spread of G and B, and random triples: the scalar
    # functions (the C++ functions themselves) against the NumPy arithmetic.
    rng = np.random.default_rng(601)
    corners = [(r, g, b) for r in range(256) for g in (0, 1, 127, 128, 254, 255) for b in (0, 255)]
    triples = np.concatenate([np.array(corners), rng.integers(0, 256, (3000, 3))]).astype(np.uint8)
    expected = reference(triples)
    for (r, g, b), yuv in zip(triples.tolist(), expected.tolist()):
        assert [yuvconv.y_conv(r, g, b), yuvconv.u_conv(r, g, b), yuvconv.v_conv(r, g, b)] == yuv


def test_scalar_functions_take_any_integer():
    for value in (np.uint8(255), np.int64(255), 255, True * 255):
        assert yuvconv.y_conv(value, 0, 0) == 0x51
    assert yuvconv.u_conv(r=0, g=0, b=255) == 0xF0
    assert yuvconv.y_conv(True, False, False) == yuvconv.y_conv(1, 0, 0)


def test_views_are_read_in_place():
    rng = np.random.default_rng(1)
    image = rng.integers(0, 256, (37, 53, 4), dtype=np.uint8)  # RGBA
    rgb = np.ascontiguousarray(image[..., :3])
    views = {
        "rgba, alpha left out": image[..., :3],
        "bgr read as rgb": image[..., 2::-1],
        "every other row and column": rgb[::2, ::2],
        "reversed rows and columns": rgb[::-1, ::-3],
        "transposed": rgb.transpose(1, 0, 2),
        "fortran order": np.asfortranarray(rgb),
        "one column": rgb[:, 7],
        "one pixel": rgb[3, 4],
        "one pixel broadcast": np.broadcast_to(rgb[3, 4], (5, 6, 3)),
        "a list of triples": rgb.reshape(-1, 3),
        "axes of length one": rgb.reshape(37, 1, 53, 1, 3),
        "empty": rgb[:0],
        "empty inner axis": rgb[:, :0],
        "read-only": np.frombuffer(rgb.tobytes(), dtype=np.uint8).reshape(rgb.shape),
        "channels of a structured array": np.zeros(10, dtype=[("r", "u1"), ("g", "u1"), ("b", "u1"), ("a", "u1")]).view(np.uint8).reshape(10, 4)[:, :3],
    }
    for name, view in views.items():
        before = view.copy()
        got = yuvconv.rgb_to_yuv(view)
        assert got.shape == view.shape, name
        assert got.dtype == np.uint8 and got.flags.c_contiguous and got.flags.writeable, name
        assert np.array_equal(got, reference(view)), name
        assert np.array_equal(view, before), name
        assert not np.shares_memory(got, view), name


def test_no_copy_of_a_strided_input():
    # NumPy reports its buffers to tracemalloc: converting a strided view of
    # a large frame must allocate the result alone, not a copy of the view.
    frame = np.zeros((1080, 2 * 1920, 3), dtype=np.uint8)
    view = frame[:, ::2]
    tracemalloc.start()
    try:
        yuvconv.rgb_to_yuv(view)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 1.25 * view.nbytes


def test_objects_that_are_arrays_in_another_form():
    raw = bytearray(b"\xff\x00\x00\x00\xff\x00")
    assert yuvconv.rgb_to_yuv(memoryview(raw).cast("B", (2, 3))).tolist() == [[0x51, 0x5B, 0xF0], [0x90, 0x36, 0x22]]


FLAG_CASES = [
    # flags, whether each of the two colours is converted
    (np.array([1, 0], np.uint8), [True, False]),
    (np.array([0x100, 0x101], np.uint16), [False, True]),  # the low byte decides
    (np.array([0x100, -1], ">i4"), [False, True]),  # big-endian, a negative flag
    (np.array([1 << 40, (1 << 40) | 2], np.int64), [False, True]),
    (np.array([True, False]), [True, False]),
    (np.array([[0, 7], [9, 9]], np.int32)[:, 1], [True, True]),  # strided
    (np.broadcast_to(np.int8(0), (2,)), [False, False]),
]


@pytest.mark.parametrize("flags, converted", FLAG_CASES)
def test_flags(flags, converted):
    rgb = np.array([[255, 0, 0], [0, 0, 255]], dtype=np.uint8)
    got = yuvconv.rgb_to_yuv(rgb, flags=flags)
    expected = np.where(np.array(converted)[:, None], reference(rgb), rgb)
    assert np.array_equal(got, expected)


def test_a_single_colour_takes_a_single_flag():
    red = np.array([255, 0, 0], dtype=np.uint8)
    assert yuvconv.rgb_to_yuv(red, flags=0).tolist() == [255, 0, 0]
    assert yuvconv.rgb_to_yuv(red, flags=np.int64(0x101)).tolist() == [0x51, 0x5B, 0xF0]


def test_flags_over_an_image():
    rng = np.random.default_rng(2)
    rgb = rng.integers(0, 256, (40, 30, 3), dtype=np.uint8)
    flags = rng.integers(-300, 300, (40, 30)).astype(np.int16)
    expected = np.where(((flags & 0xFF) != 0)[..., None], reference(rgb), rgb)
    assert np.array_equal(yuvconv.rgb_to_yuv(rgb, flags), expected)
    # Views of both at once, the flags strided differently from the colours.
    assert np.array_equal(yuvconv.rgb_to_yuv(rgb[::-3, 1::2], flags.T.copy().T[::-3, 1::2]),
                          expected[::-3, 1::2])
    assert np.array_equal(yuvconv.rgb_to_yuv(rgb, None), reference(rgb))


ERRORS = [
    (lambda: yuvconv.y_conv(256, 0, 0), ValueError, "r must be in 0..255, got 256"),
    (lambda: yuvconv.u_conv(0, -1, 0), ValueError, "g must be in 0..255, got -1"),
    (lambda: yuvconv.v_conv(0, 0, 1 << 70), ValueError, "b must be in 0..255, got 1180591620717411303424"),
    (lambda: yuvconv.y_conv(0, 0, np.int64(300)), ValueError, "b must be in 0..255, got 300"),
    (lambda: yuvconv.y_conv(1.0, 0, 0), TypeError, "r must be an int, not float"),
    (lambda: yuvconv.u_conv(0, "1", 0), TypeError, "g must be an int, not str"),
    (lambda: yuvconv.v_conv(0, 0, None), TypeError, "b must be an int, not NoneType"),
    (lambda: yuvconv.y_conv(0, 0), TypeError, "y_conv() missing required argument 'b' (pos 3)"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((1, 3), np.uint8), colour=1), TypeError, "'colour' is an invalid keyword argument"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 3), np.int16)), TypeError, "rgb must have dtype uint8, not int16"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 3), np.int8)), TypeError, "rgb must have dtype uint8, not int8"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 3), bool)), TypeError, "rgb must have dtype uint8, not bool"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 3))), TypeError, "rgb must have dtype uint8, not float64"),
    (lambda: yuvconv.rgb_to_yuv([[255, 0, 0]]), TypeError, "rgb must have dtype uint8, not int64"),
    (lambda: yuvconv.rgb_to_yuv(None), TypeError, "rgb must have dtype uint8, not object"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 4), np.uint8)), ValueError, "rgb must have shape (..., 3), not (2, 4)"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((3, 0), np.uint8)), ValueError, "rgb must have shape (..., 3), not (3, 0)"),
    (lambda: yuvconv.rgb_to_yuv(np.uint8(3)), ValueError, "rgb must have shape (..., 3), not ()"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 3), np.uint8), np.zeros(2)), TypeError, "flags must have an integer dtype, not float64"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 3), np.uint8), np.zeros(3, int)), ValueError, "flags must have shape (2,) (rgb's less its last axis), not (3,)"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 2, 3), np.uint8), np.zeros(2, int)), ValueError, "flags must have shape (2, 2) (rgb's less its last axis), not (2,)"),
    (lambda: yuvconv.rgb_to_yuv(np.zeros((2, 3), np.uint8), 1), ValueError, "flags must have shape (2,) (rgb's less its last axis), not ()"),
]


@pytest.mark.parametrize("call, error, message", ERRORS)
def test_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_rgb_to_yuv_releases_the_gil(deadline):
    # With a switch interval far longer than the test, a thread that holds the
    # GIL keeps it until it blocks; so the watcher runs Python while a
    # conversion is under way only if the conversion let the GIL go. A held
    # GIL can never pass; a released one passes on the first tries.
    rgb = np.zeros((4096, 4096, 3), dtype=np.uint8)
    state = {"in_call": False, "seen": 0, "stop": False}
    ready = threading.Event()

    def watch():
        ready.set()
        while not state["stop"]:
            time.sleep(0.0005)
            state["seen"] += state["in_call"]

    interval = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    watcher = threading.Thread(target=watch)
    try:
        watcher.start()
        ready.wait()
        for _ in range(20):
            state["in_call"] = True
            yuvconv.rgb_to_yuv(rgb)
            state["in_call"] = False
            if state["seen"]:
                break
            time.sleep(0.01)
    finally:
        state["in_call"], state["stop"] = False, True
        watcher.join()
        sys.setswitchinterval(interval)
    assert state["seen"] > 0


def test_version():
    assert yuvconv.__version__ == os.environ.get("YUVCONV_VERSION", yuvconv.__version__)
    assert yuvconv.__version__.count(".") == 2


def test_help_and_stubs_tell_the_same_signatures():
    # The stubs that editors read name the functions, parameters and fields
    # that the module has, and help() shows each signature with its docstring.
    text = pydoc.render_doc(yuvconv, renderer=pydoc.plaintext)
    stubs = ast.parse(open(os.path.join(os.path.dirname(yuvconv.__file__), "__init__.pyi")).read())
    stubbed = {node.name: node.args for node in stubs.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name: node for node in stubs.body if isinstance(node, ast.ClassDef)}
    assert set(stubbed) | set(classes) | {"__version__"} == set(yuvconv.__all__)
    for name, arguments in stubbed.items():
        signature = inspect.signature(getattr(yuvconv, name))
        assert [a.arg for a in arguments.args + arguments.kwonlyargs] == list(signature.parameters), name
        kinds = [p.kind for p in signature.parameters.values()]
        assert kinds.count(inspect.Parameter.KEYWORD_ONLY) == len(arguments.kwonlyargs), name
        defaults = [p.default for p in signature.parameters.values() if p.default is not p.empty]
        stub_defaults = arguments.defaults + [d for d in arguments.kw_defaults if d is not None]
        assert [ast.literal_eval(d) for d in stub_defaults] == defaults, name
        assert f"{name}{signature}" in text
        assert len(getattr(yuvconv, name).__doc__.splitlines()) > 2, f"{name} has no docstring"
    for name, node in classes.items():
        fields = [f.name for f in node.body if isinstance(f, ast.FunctionDef)]
        assert fields == list(getattr(yuvconv, name).__match_args__), name
        assert all(f in text for f in fields), name
    assert "PyCapsule" not in text
