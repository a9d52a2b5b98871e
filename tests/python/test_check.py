"""check: a design's results against a stimulus list, with faults seeded in
them, the same counts and report as yuvconv-check, and each failure raised."""

import errno
import json
import os
import pathlib
import re
import subprocess
import sys
import threading
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import yuvconv

SOURCE = pathlib.Path(os.environ.get("YUVCONV_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLE = SOURCE / "examples" / "colours.txt"


@pytest.fixture
def lists(tmp_path):
    """A stimulus list of random colours, some passed through, and its right
    results in $writememh's spelling."""
    rng = np.random.default_rng(25)
    rgb = rng.integers(0, 256, (500, 3), dtype=np.uint8)
    flags = (rng.random(500) < 0.8).astype(np.uint8)
    stimulus = tmp_path / "stimulus.txt"
    stimulus.write_text("// stimulus\n" + "".join(f"{f}_{r:02x}_{g:02x}_{b:02x}\n"
                                                  for f, (r, g, b) in zip(flags, rgb.tolist())))
    yuv = yuvconv.rgb_to_yuv(rgb, flags)
    return stimulus, [f"{y:02x}{u:02x}{v:02x}" for y, u, v in yuv.tolist()]


def write(path, lines):
    path.write_text("".join(line + "\n" for line in lines))
    return path


def run_program(*args):
    program = os.environ.get("YUVCONV_CHECK_PROGRAM")
    if not program:
        pytest.skip("YUVCONV_CHECK_PROGRAM names no program")
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([program, *map(str, args)], capture_output=True, text=True, env=environment)


def test_right_results_pass(lists, tmp_path):
    stimulus, values = lists
    result = yuvconv.check(stimulus, write(tmp_path / "results.hex", values))
    assert result.passed and result.compared == 500 and result.mismatch_count == 0
    assert result.leftover is None and result.report == "500 entries compared, 0 mismatches\n"
    # The shipped example against yuvconv's own output.
    yuvconv.convert_list(EXAMPLE, tmp_path / "colours.yuv")
    assert yuvconv.check(str(EXAMPLE), os.fsencode(tmp_path / "colours.yuv")).passed


SEEDED = {
    # name: how the results are spoiled, mismatches, leftover, leftover count
    "V one too high on line 10": (lambda v: v[:9] + [v[9][:4] + f"{int(v[9][4:], 16) ^ 1:02x}"] + v[10:], 1, None, 0),
    "unknown digits": (lambda v: v[:3] + ["xx" + v[3][2:]] + v[4:], 1, None, 0),
    "two lines swapped": (lambda v: v[:20] + [v[21], v[20]] + v[22:], 2, None, 0),
    "a line missing": (lambda v: v[:-1], 0, "stimulus", 1),
    "a line too many": (lambda v: v + ["101010"], 0, "results", 1),
}


@pytest.mark.parametrize("name", SEEDED)
def test_seeded_faults(lists, tmp_path, name):
    stimulus, values = lists
    spoil, mismatches, leftover, leftover_count = SEEDED[name]
    results = write(tmp_path / "results.hex", spoil(values))
    result = yuvconv.check(stimulus, results)
    assert not result.passed
    assert (result.mismatch_count, result.leftover, result.leftover_count) == (mismatches, leftover, leftover_count)
    # The report is the program's, byte for byte.
    program = run_program(stimulus, results)
    assert program.returncode == 1
    assert result.report == program.stdout


def test_max_mismatches(lists, tmp_path):
    stimulus, values = lists
    results = write(tmp_path / "results.hex", ["000000"] * len(values))
    listed = lambda r: r.report.count(": stimulus line ")  # noqa: E731
    assert listed(yuvconv.check(stimulus, results)) == 500
    for n in (0, 1, 7):
        result = yuvconv.check(stimulus, results, max_mismatches=n)
        assert result.mismatch_count == 500 and listed(result) == n
        assert result.report == run_program("--max-mismatches", n, stimulus, results).stdout


def test_failures(lists, tmp_path):
    stimulus, values = lists
    results = write(tmp_path / "results.hex", values)
    with pytest.raises(FileNotFoundError) as raised:
        yuvconv.check(tmp_path / "missing.txt", results)
    assert raised.value.errno == errno.ENOENT and raised.value.filename == tmp_path / "missing.txt"
    with pytest.raises(IsADirectoryError) as raised:
        yuvconv.check(stimulus, tmp_path)
    assert raised.value.filename == tmp_path
    # Each file is refused as it is opened, the stimulus first; a descriptor
    # that cannot be read before anything is opened.
    with pytest.raises(IsADirectoryError) as raised:
        yuvconv.check(tmp_path, tmp_path / "missing.txt")
    assert raised.value.filename == tmp_path
    with pytest.raises(OSError) as raised:
        yuvconv.check(tmp_path / "missing.txt", "/dev/fd/999")
    assert raised.value.errno == errno.EBADF and raised.value.filename == "/dev/fd/999"
    with pytest.raises(ValueError, match=r"results.hex:3: ") as raised:
        yuvconv.check(stimulus, write(tmp_path / "results.hex", values[:2] + ["@10"] + values[2:]))
    bound = re.escape(f"max_mismatches must be in 0..{2**64 - 1}, got ")
    for n in (-1, 2**64):
        with pytest.raises(ValueError, match=bound + re.escape(str(n))):
            yuvconv.check(stimulus, results, max_mismatches=n)
    with pytest.raises(TypeError, match="max_mismatches must be an int or None, not float"):
        yuvconv.check(stimulus, results, max_mismatches=1.5)
    with pytest.raises(TypeError):
        yuvconv.check(stimulus, results, 5)  # max_mismatches is a keyword
    with pytest.raises(TypeError):
        yuvconv.check(stimulus, None)


def test_the_gil_is_released(lists, tmp_path, deadline):
    # The results come through a FIFO that this thread writes while the
    # comparison waits for them.
    stimulus, values = lists
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    outcome = []
    worker = threading.Thread(target=lambda: outcome.append(yuvconv.check(stimulus, fifo)))
    worker.start()
    with open(fifo, "w") as writer:
        writer.write("".join(v + "\n" for v in values))
    worker.join(timeout=30)
    assert not worker.is_alive() and outcome and outcome[0].passed


def test_one_pipe_is_not_both_lists(lists, tmp_path, deadline):
    # Refused before the second open, which would wait for ever once the
    # writer (here one that writes the stimulus and goes) is gone.
    stimulus, _ = lists
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    outcome = []

    def run():
        try:
            yuvconv.check(fifo, fifo)
        except ValueError as error:
            outcome.append(str(error))

    worker = threading.Thread(target=run)
    worker.start()
    try:
        with open(fifo, "w") as writer:
            writer.write(stimulus.read_text())
    except BrokenPipeError:  # refused and closed before the list was written
        pass
    worker.join(timeout=30)
    assert not worker.is_alive() and outcome == ["stimulus and results cannot both be read from one pipe"]


@pytest.mark.parametrize("shell, message", [
    ("< both.txt 3<&0", "stimulus and results cannot both be read from one open file"),
    ("< both.txt 3< both.txt", None),  # two opens, two offsets: a harmless second reading
    ("< both.txt", "stimulus and results cannot both be read from one descriptor"),
])
def test_one_open_file_is_not_both_lists(tmp_path, shell, message):
    # Two descriptors of one open file share its offset: the two readers
    # would take turns at it.
    (tmp_path / "both.txt").write_text("")
    results = "/dev/fd/3" if "3<" in shell else "/dev/stdin"
    code = (f"import yuvconv\ntry:\n    print(yuvconv.check('/dev/stdin', '{results}').passed)\n"
            "except ValueError as e:\n    print(e)\n")
    out = subprocess.run(["/bin/sh", "-c", f'"$0" -c "$1" {shell}', sys.executable, code], cwd=tmp_path,
                         capture_output=True, text=True, timeout=60)
    assert out.stdout == (message or "True") + "\n", out.stderr


def floor_results(stimulus_rgb, flags):
    """The results of a design that omits the rounding: floor(s / 512)."""
    rows = [(131, 258, 50, 16), (-75, -148, 224, 128), (224, -188, -36, 128)]
    r, g, b = (stimulus_rgb[:, c].astype(np.int32) for c in range(3))
    yuv = np.stack([((tr * r + tg * g + tb * b) >> 9) + o for tr, tg, tb, o in rows], axis=-1)
    return np.where(flags[:, None] != 0, yuv, stimulus_rgb).astype(np.uint8)


def test_records_statistics_and_causes(tmp_path):
    rgb = np.array([[r, g, b] for r in (0, 1, 127, 128, 255)
                                         for g in (0, 3, 200, 255) for b in (0, 77, 255)], dtype=np.uint8)
    flags = np.ones(len(rgb), np.uint8)
    flags[::7] = 0
    stimulus = write(tmp_path / "stimulus.txt", [f"{f:x}_{r:02x}_{g:02x}_{b:02x}"
                                                 for f, (r, g, b) in zip(flags, rgb.tolist())])
    got = floor_results(rgb, flags)
    results = write(tmp_path / "results.hex", [f"{y:02x}_{u:02x}_{v:02x}" for y, u, v in got.tolist()])
    expected = yuvconv.rgb_to_yuv(rgb, flags)
    wrong = np.flatnonzero((got != expected).any(axis=-1))

    result = yuvconv.check(stimulus, results)
    assert not result.passed and result.mismatch_count == len(wrong) > 0
    assert result.mismatches_converted == len(wrong) and result.mismatches_passed_through == 0
    assert [m.results_line for m in result.mismatches] == (wrong + 1).tolist()
    for m, i in zip(result.mismatches, wrong):
        assert m.stimulus_line == i + 1
        assert m.input == (int(flags[i]), *rgb[i].tolist())
        assert m.expected == tuple(expected[i].tolist()) and m.got == tuple(got[i].tolist())
        assert m.line in result.report
    for c, name in enumerate("YUV"):
        stats = result.components[name]
        differs = got[:, c] != expected[:, c]
        assert stats.differ == stats.failing == stats.converted == differs.sum()
        assert stats.histogram[3] == differs.sum()  # floor: always one less
        assert stats.largest == (-1 if differs.any() else 0)
        if differs.any():
            assert "rounding omitted (floor)" in stats.explained_by and stats.cause in result.report
    assert result.causes_tried_on == len(rgb) and result.shift is None and result.readmemh == ()
    assert result.summary == result.report.splitlines()[-1]
    assert result.report == run_program(stimulus, results).stdout


def test_unknown_digits_shifts_and_readmemh(lists, tmp_path):
    stimulus, values = lists
    result = yuvconv.check(stimulus, write(tmp_path / "unknown.hex", ["x" + values[0][1:]] + values[1:]))
    assert result.mismatches[0].got[0] is None and result.components["Y"].unknown == 1
    # The results shifted by one: a value too many first.
    result = yuvconv.check(stimulus, write(tmp_path / "shifted.hex", ["123456"] + values))
    assert result.shift is not None and result.shift.by == 1 and result.leftover == "results"
    # Lines that $readmemh reads otherwise than yuvconv.
    spaced = tmp_path / "spaced.txt"
    spaced.write_text(stimulus.read_text().replace("_", " ", 3))
    result = yuvconv.check(spaced, write(tmp_path / "results.hex", values))
    assert result.passed and len(result.readmemh) == 1
    assert result.readmemh[0].lines == 1 and result.readmemh[0].first_line == 2


@pytest.mark.parametrize("tolerance, option, passed", [
    (1, "1", True), ((0, 0, 1), "Y=0,U=0,V=1", True), ([1, 1, 0], "Y=1,U=1,V=0", False), (0, "0", False)])
def test_tolerance(lists, tmp_path, tolerance, option, passed):
    stimulus, values = lists
    spoiled = [v[:4] + f"{min(int(v[4:], 16) + 1, 255):02x}" for v in values]
    results = write(tmp_path / "results.hex", spoiled)
    result = yuvconv.check(stimulus, results, tolerance=tolerance)
    assert result.passed == passed
    assert result.within_tolerance == (result.compared - result.mismatch_count if passed else 0)
    assert result.report == run_program("--tolerance", option, stimulus, results).stdout


@pytest.mark.parametrize("tolerance, error, message", [
    (256, ValueError, "tolerance must be in 0..255, got 256"),
    ((0, -1, 0), ValueError, "tolerance must be in 0..255, got -1"),
    ((1, 2), ValueError, "tolerance must be a sequence of 3 (y, u, v), got 2 items"),
    ([0, 0, 0, 0], ValueError, "tolerance must be a sequence of 3 (y, u, v), got 4 items"),
    ("012", TypeError, "tolerance must be an int or a sequence (y, u, v), not str"),
    (1.5, TypeError, "tolerance must be an int or a sequence (y, u, v), not float"),
    ((0, 0, "1"), TypeError, "tolerance must be an int, not str"),
])
def test_wrong_tolerance(lists, tmp_path, tolerance, error, message):
    stimulus, values = lists
    with pytest.raises(error) as raised:
        yuvconv.check(stimulus, write(tmp_path / "results.hex", values), tolerance=tolerance)
    assert message in str(raised.value)


def test_quiet_junit_and_json_as_the_program(lists, tmp_path):
    stimulus, values = lists
    spoiled = values[:5] + ["x" + values[5][1:]] + values[6:40] + [values[41], values[40]] + values[42:]
    results = write(tmp_path / "results.hex", spoiled)
    result = yuvconv.check(stimulus, results, quiet=True, max_mismatches=5,
                           junit=tmp_path / "module.xml", json=str(tmp_path / "module.json"))
    program = run_program("--quiet", "--max-mismatches", 5, "--junit", tmp_path / "program.xml",
                          "--json", tmp_path / "program.json", stimulus, results)
    assert result.report == program.stdout and ": stimulus line " not in result.report
    assert len(result.mismatches) == min(5, result.mismatch_count)
    for report in ("xml", "json"):
        assert (tmp_path / f"module.{report}").read_bytes() == (tmp_path / f"program.{report}").read_bytes()
    # The JSON report and the result say the same.
    import json
    document = json.loads((tmp_path / "module.json").read_text())
    assert (document["passed"], document["compared"], document["mismatches"], document["summary"]) == \
        (result.passed, result.compared, result.mismatch_count, result.summary)
    assert [m["line"] for m in document["first_mismatches"]] == [m.line for m in result.mismatches]
    for name, stats in result.components.items():
        component = document["components"][name]
        assert (component["differ"], component["failing"], component["unknown"], component["largest"],
                tuple(component["histogram"].values()), tuple(component["explained_by"]), component["cause"]) == \
            (stats.differ, stats.failing, stats.unknown, stats.largest, stats.histogram, stats.explained_by,
             stats.cause)
    with pytest.raises(FileNotFoundError):
        yuvconv.check(stimulus, results, json=tmp_path / "no" / "report.json")


def test_trouble_replaces_earlier_reports(lists, tmp_path):
    stimulus, values = lists
    bad = write(tmp_path / "bad.hex", values[:1] + ["zz"])
    junit, report = tmp_path / "c.xml", tmp_path / "c.json"
    for results, error in ((bad, ValueError), (tmp_path / "none.hex", FileNotFoundError)):
        junit.write_text('<testsuite name="earlier" tests="1" failures="0"/>')
        report.write_text('{"passed": true}')
        with pytest.raises(error):
            yuvconv.check(stimulus, results, junit=junit, json=report)
        j = json.loads(report.read_text())
        assert (j["passed"], j["outcome"]) == (False, "trouble")
        assert str(results) in j["error"]
        suite = ET.parse(junit).getroot()
        assert (suite.get("tests"), suite.get("errors")) == ("1", "1")
        assert suite.find("testcase/error").get("message") == j["error"]
    # A report that would be written over a file read is not, in the trouble
    # of another file either; the other report says why, as the program's.
    junit.write_text('<testsuite name="earlier" tests="1" failures="0"/>')
    results = write(tmp_path / "results.hex", values)
    for reports, error in (({"junit": junit, "json": results}, OSError),
                           ({"junit": results}, FileNotFoundError)):
        with pytest.raises(error):
            yuvconv.check(stimulus if error is OSError else tmp_path / "none.txt", results, **reports)
        assert results.read_text() == "".join(v + "\n" for v in values)
    message = ET.parse(junit).getroot().find("testcase/error").get("message")
    assert message == f"{results}: is the results file, which a report never overwrites"


def test_reports_never_overwrite_the_files_read(lists, tmp_path):
    stimulus, values = lists
    results = write(tmp_path / "results.hex", values)
    before = stimulus.read_bytes(), results.read_bytes()
    os.link(stimulus, tmp_path / "link.txt")
    for reports, overwritten in [({"junit": stimulus}, stimulus), ({"json": str(results)}, results),
                                 ({"junit": tmp_path / "fine.xml", "json": tmp_path / "link.txt"}, stimulus),
                                 ({"json": tmp_path / "." / "results.hex"}, results),
                                 # The second report would replace the first.
                                 ({"junit": tmp_path / "r.xml", "json": tmp_path / "r.xml"}, tmp_path / "r.xml")]:
        with pytest.raises(OSError) as raised:
            yuvconv.check(stimulus, results, **reports)
        assert raised.value.errno == errno.EINVAL and raised.value.filename2 == overwritten
        assert (stimulus.read_bytes(), results.read_bytes()) == before
    assert yuvconv.check(stimulus, results, junit=tmp_path / "fine.xml").passed


def test_a_report_to_a_descriptor_is_written_where_it_stands(lists, tmp_path):
    # As the program writes it: /dev/stdout appended to keeps what it held.
    stimulus, values = lists
    results = write(tmp_path / "results.hex", values)
    log = tmp_path / "log.txt"
    log.write_text("kept\n")
    code = "import sys, yuvconv\nyuvconv.check(sys.argv[1], sys.argv[2], json='/dev/stdout')\n"
    with open(log, "a") as out:
        subprocess.run([sys.executable, "-c", code, stimulus, results], stdout=out, check=True)
    yuvconv.check(stimulus, results, json=tmp_path / "r.json")
    assert log.read_text() == "kept\n" + (tmp_path / "r.json").read_text()


# The JUnit report as a CI system's JUnit reader takes it (junitparser, from
# Debian's python3-junitparser; skipped without it): one suite, a case per
# component and one for the entry count, failures where the run failed.
def floor_v(rgb):
    """V of a design that leaves out the rounding (floor of s / 512)."""
    r, g, b = (rgb[:, k].astype(np.int64) for k in range(3))
    return np.clip(((224 * r - 188 * g - 36 * b) >> 9) + 128, 16, 240)


@pytest.fixture
def converted_lists(tmp_path):
    """Two thousand converted entries and their right values."""
    rng = np.random.default_rng(7)
    rgb = rng.integers(0, 256, (2000, 3), dtype=np.uint8)
    stimulus = tmp_path / "stimulus.txt"
    stimulus.write_text("".join(f"1_{r:02x}_{g:02x}_{b:02x}\n" for r, g, b in rgb.tolist()))
    return stimulus, rgb, yuvconv.rgb_to_yuv(rgb, np.ones(len(rgb), np.uint8))


def hex_values(yuv):
    return [f"{y:02x}{u:02x}{v:02x}" for y, u, v in yuv.tolist()]


def read_junit_suite(path):
    junitparser = pytest.importorskip("junitparser")
    document = junitparser.JUnitXml.fromfile(str(path))
    suites = [document] if isinstance(document, junitparser.TestSuite) else list(document)
    assert len(suites) == 1
    return suites[0]


def junit_outcome(case):
    results = case.result
    return type(results[0]).__name__ if results else "passed"


def test_junit_reader_sees_a_seeded_fault_fail_its_component(converted_lists, tmp_path):
    stimulus, rgb, yuv = converted_lists
    faulty = yuv.copy()
    faulty[:, 2] = floor_v(rgb)
    run = run_program("--junit", tmp_path / "r.xml", stimulus, write(tmp_path / "bad.hex", hex_values(faulty)))
    assert run.returncode == 1, run.stderr
    suite = read_junit_suite(tmp_path / "r.xml")
    cases = {case.name: case for case in suite}
    assert sorted(cases) == ["U", "V", "Y", "entry count"]
    assert (suite.tests, suite.failures, suite.errors) == (4, 1, 0)
    assert {name: junit_outcome(case) for name, case in cases.items()} == \
        {"Y": "passed", "U": "passed", "V": "Failure", "entry count": "passed"}
    failure = cases["V"].result[0]
    differ = int(np.count_nonzero(faulty[:, 2] != yuv[:, 2]))
    assert failure.message.startswith(f"V: {differ} of 2000 entries differ")
    assert "rounding omitted (floor)" in failure.text


def test_junit_reader_sees_right_results_pass_and_trouble_as_an_error(converted_lists, tmp_path):
    stimulus, _, yuv = converted_lists
    results = write(tmp_path / "good.hex", hex_values(yuv))
    assert run_program("--junit", tmp_path / "g.xml", stimulus, results).returncode == 0
    suite = read_junit_suite(tmp_path / "g.xml")
    assert (suite.tests, suite.failures, suite.errors) == (4, 0, 0)
    assert all(junit_outcome(case) == "passed" for case in suite)
    # A results file that cannot be read is an error of the run, not a pass.
    run = run_program("--junit", tmp_path / "t.xml", stimulus, tmp_path / "missing.hex")
    assert run.returncode == 2
    suite = read_junit_suite(tmp_path / "t.xml")
    assert suite.errors == 1 and [junit_outcome(case) for case in suite] == ["Error"]
