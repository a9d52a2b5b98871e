"""yuvconv-check's JUnit report as a CI system's JUnit reader takes it
(junitparser, from Debian's python3-junitparser): one suite, a case per
component and one for the entry count, failures where the run failed."""

import os
import subprocess

import numpy as np
import pytest

import yuvconv

junitparser = pytest.importorskip("junitparser")


def run_checker(*args):
    program = os.environ.get("YUVCONV_CHECK_PROGRAM")
    if not program:
        pytest.skip("YUVCONV_CHECK_PROGRAM names no program")
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([program, *map(str, args)], capture_output=True, text=True, env=environment)


def floor_v(rgb):
    """V of a design that leaves out the rounding (floor of s / 512)."""
    r, g, b = (rgb[:, k].astype(np.int64) for k in range(3))
    return np.clip(((224 * r - 188 * g - 36 * b) >> 9) + 128, 16, 240)


@pytest.fixture
def lists(tmp_path):
    rng = np.random.default_rng(7)
    rgb = rng.integers(0, 256, (2000, 3), dtype=np.uint8)
    stimulus = tmp_path / "stimulus.txt"
    stimulus.write_text("".join(f"1_{r:02x}_{g:02x}_{b:02x}\n" for r, g, b in rgb.tolist()))
    return stimulus, rgb, yuvconv.rgb_to_yuv(rgb, np.ones(len(rgb), np.uint8))


def write_results(path, yuv):
    path.write_text("".join(f"{y:02x}{u:02x}{v:02x}\n" for y, u, v in yuv.tolist()))
    return path


def read_suite(path):
    document = junitparser.JUnitXml.fromfile(str(path))
    suites = [document] if isinstance(document, junitparser.TestSuite) else list(document)
    assert len(suites) == 1
    return suites[0]


def outcome(case):
    results = case.result
    return type(results[0]).__name__ if results else "passed"


def test_a_seeded_fault_fails_its_component_with_the_cause(lists, tmp_path):
    stimulus, rgb, yuv = lists
    faulty = yuv.copy()
    faulty[:, 2] = floor_v(rgb)
    run = run_checker("--junit", tmp_path / "r.xml", stimulus, write_results(tmp_path / "bad.hex", faulty))
    assert run.returncode == 1, run.stderr
    suite = read_suite(tmp_path / "r.xml")
    cases = {case.name: case for case in suite}
    assert sorted(cases) == ["U", "V", "Y", "entry count"]
    assert (suite.tests, suite.failures, suite.errors) == (4, 1, 0)
    assert {name: outcome(case) for name, case in cases.items()} == \
        {"Y": "passed", "U": "passed", "V": "Failure", "entry count": "passed"}
    failure = cases["V"].result[0]
    differ = int(np.count_nonzero(faulty[:, 2] != yuv[:, 2]))
    assert failure.message.startswith(f"V: {differ} of 2000 entries differ")
    assert "rounding omitted (floor)" in failure.text


def test_right_results_pass_and_trouble_is_an_error(lists, tmp_path):
    stimulus, _, yuv = lists
    results = write_results(tmp_path / "good.hex", yuv)
    assert run_checker("--junit", tmp_path / "g.xml", stimulus, results).returncode == 0
    suite = read_suite(tmp_path / "g.xml")
    assert (suite.tests, suite.failures, suite.errors) == (4, 0, 0)
    assert all(outcome(case) == "passed" for case in suite)
    # A results file that cannot be read is an error of the run, not a pass.
    run = run_checker("--junit", tmp_path / "t.xml", stimulus, tmp_path / "missing.hex")
    assert run.returncode == 2
    suite = read_suite(tmp_path / "t.xml")
    assert suite.errors == 1 and [outcome(case) for case in suite] == ["Error"]
