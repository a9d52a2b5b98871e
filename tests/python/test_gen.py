"""generate and cover: the stimulus levels written as yuvconv-gen writes them,
byte for byte, and the coverage of a list as yuvconv-gen --cover counts it."""

import errno
import hashlib
import os
import re
import subprocess
import sys

import pytest

import yuvconv


def gen_program(*args):
    program = os.environ.get("YUVCONV_GEN_PROGRAM")
    if not program:
        pytest.skip("YUVCONV_GEN_PROGRAM names no program")
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([program, *map(str, args)], capture_output=True, text=True, env=environment,
                          check=True)


LEVELS = [
    # the module's call, the program's options
    (("corners",), {}, []),
    (("corners",), {"per_bin": 1}, ["--per-bin", 1]),
    (("corners",), {"pass_through": 30}, ["--pass-through", 30]),
    (("random",), {"count": 1000}, ["-n", 1000]),
    (("random",), {"count": 1000, "seed": 99, "pass_through": 100}, ["-n", 1000, "--seed", 99, "--pass-through", 100]),
    (("ramps",), {}, []),
    (("ramps",), {"pass_through": 50}, ["--pass-through", 50]),
]


@pytest.mark.parametrize("level, options, program_options", LEVELS)
def test_levels_are_the_programs(tmp_path, level, options, program_options):
    yuvconv.generate(*level, tmp_path / "module.txt", **options)
    gen_program(*level, *program_options, "-o", tmp_path / "program.txt")
    assert (tmp_path / "module.txt").read_bytes() == (tmp_path / "program.txt").read_bytes()


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def test_exhaustive(tmp_path):
    out = tmp_path / "exhaustive.txt"
    yuvconv.generate("exhaustive", out)
    coverage = yuvconv.cover(out)
    # Every bin of the arithmetic; of the flag's, only flag 1.
    assert coverage.entries == coverage.converted == 1 << 24
    assert coverage.never_hit == ("pass_through", "pass_through_high_bits", "converted_other_flag")
    module = digest(out)
    gen_program("exhaustive", "-o", out)
    assert digest(out) == module


def program_cover(path):
    """The program's --cover report: the hits of each bin (None when
    unreachable), the entries line's counts, the bins never hit."""
    text = gen_program("--cover", path).stdout.splitlines()
    hits = {}
    for line in text[1:]:
        m = re.match(r"(\S+)\s+(\d+|unreachable)  ", line)
        if m:
            hits[m.group(1)] = None if m.group(2) == "unreachable" else int(m.group(2))
    entries = tuple(map(int, re.findall(r"\d+", next(l for l in text if l.startswith("entries:")))))
    never = next(l for l in text if l.startswith("never hit:")).split()[2:]
    return hits, entries, [] if never == ["none"] else never


@pytest.mark.parametrize("level, options", [("corners", {}), ("ramps", {"pass_through": 20}),
                                            ("random", {"count": 300, "seed": 3})])
def test_cover_counts_as_the_program(tmp_path, level, options):
    stimulus = tmp_path / "stimulus.txt"
    yuvconv.generate(level, stimulus, **options)
    coverage = yuvconv.cover(stimulus)
    hits, entries, never = program_cover(stimulus)
    assert {name: b.hits if b.reachable else None for name, b in coverage.bins.items()} == hits
    assert list(coverage.bins) == list(hits)
    assert (coverage.entries, coverage.converted, coverage.passed_through) == entries
    assert list(coverage.never_hit) == never
    assert coverage.all_hit == (not never) and coverage.hit == coverage.reachable - len(never)


def test_cover_finds_the_gaps(tmp_path):
    # Greys alone: no exact half, and nothing passed through.
    stimulus = tmp_path / "greys.txt"
    stimulus.write_text("".join(f"1_{v:02x}_{v:02x}_{v:02x}\n" for v in range(256)))
    coverage = yuvconv.cover(os.fsencode(stimulus))
    assert not coverage.all_hit and coverage.entries == 256
    assert coverage.bins["grey_axis"].hits == 256 and coverage.bins["pass_through"].hits == 0
    assert "pass_through" in coverage.never_hit and "converted_flag_1" not in coverage.never_hit
    assert all(coverage.bins[name].reachable and coverage.bins[name].description for name in coverage.never_hit)


@pytest.mark.parametrize("level, options, error, message", [
    ("random", {}, ValueError, "random needs count"),
    ("sideways", {}, ValueError, "unknown level 'sideways': exhaustive, corners, random or ramps"),
    (5, {}, TypeError, "level must be a str, not int"),
    ("corners", {"count": 5}, ValueError, "count and seed go with random"),
    ("ramps", {"seed": 5}, ValueError, "count and seed go with random"),
    ("ramps", {"per_bin": 2}, ValueError, "per_bin goes with corners"),
    ("corners", {"per_bin": 0}, ValueError, "per_bin must be in 1..1000000, got 0"),
    ("corners", {"pass_through": 101}, ValueError, "pass_through must be in 0..100, got 101"),
    ("corners", {"pass_through": 100}, ValueError, "pass_through 100 leaves nothing converted: below 100 for corners"),
    ("random", {"count": -1}, ValueError, "count must be in 0..18446744073709551615, got -1"),
        ("random", {"count": 2**64}, ValueError, "count must be in 0..18446744073709551615, got 18446744073709551616"),
    ("random", {"count": 1.5}, TypeError, "count must be an int or None, not float"),
])
def test_wrong_options(tmp_path, level, options, error, message):
    with pytest.raises(error) as raised:
        yuvconv.generate(level, tmp_path / "out.txt", **options)
    assert message in str(raised.value)
    assert not (tmp_path / "out.txt").exists()


def test_files_that_fail(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        yuvconv.generate("ramps", tmp_path / "no" / "out.txt")
    assert raised.value.errno == errno.ENOENT and raised.value.filename == tmp_path / "no" / "out.txt"
    with pytest.raises(OSError) as raised:
        yuvconv.generate("ramps", "/dev/full")
    assert raised.value.errno == errno.ENOSPC
    with pytest.raises(FileNotFoundError):
        yuvconv.cover(tmp_path / "missing.txt")
    with pytest.raises(IsADirectoryError) as raised:
        yuvconv.cover(tmp_path)
    assert raised.value.filename == tmp_path


def test_standard_streams_where_they_stand(tmp_path):
    # As the programs do: /dev/stdout is written where the shell set it up
    # (appended to, not emptied), /dev/stdin read from where it stands.
    log = tmp_path / "log.txt"
    log.write_text("kept\n")
    code = "import sys, yuvconv\nyuvconv.generate('ramps', '/dev/stdout')\n"
    with open(log, "a") as out:
        subprocess.run([sys.executable, "-c", code], stdout=out, check=True)
    yuvconv.generate("ramps", tmp_path / "ramps.txt")
    assert log.read_text() == "kept\n" + (tmp_path / "ramps.txt").read_text()
    code = ("import yuvconv\nc = yuvconv.cover('/dev/stdin')\n"
            "r = yuvconv.check('/dev/stdin', sys.argv[1])\nprint(c.entries, r.compared)\n")
    lines = (tmp_path / "ramps.txt").read_bytes().splitlines(keepends=True)
    (tmp_path / "rest.txt").write_bytes(b"".join(lines[100:]))
    with open(tmp_path / "ramps.txt", "rb") as stimulus:
        stimulus.seek(len(b"".join(lines[:100])))  # the rest is read from there on
        out = subprocess.run([sys.executable, "-c", "import sys\n" + code, os.devnull], stdin=stimulus,
                             capture_output=True, text=True, check=True)
    code = ("import yuvconv\ntry:\n    yuvconv.check('/dev/stdin', '/dev/fd/0')\n"
            "except ValueError as e:\n    print(e)\n")
    with open(tmp_path / "ramps.txt", "rb") as stimulus:
        one = subprocess.run([sys.executable, "-c", code], stdin=stimulus, capture_output=True, text=True)
    assert one.stdout == "stimulus and results cannot both be read from one descriptor\n"
    entries = yuvconv.cover(tmp_path / "rest.txt").entries
    assert entries < yuvconv.cover(tmp_path / "ramps.txt").entries
    assert out.stdout.split() == [str(entries), "0"]


MESSY = (b"/ a comment with one slash\n// one with two\n1 ff 0 0\n0x1_0x80_0_0\n0_10\n\n 1 -1 2 3\n"
         b"100_ff_00_00\n/\n1_ff_ff_ff")


def test_canonical_is_the_programs(tmp_path):
    messy = tmp_path / "messy.txt"
    messy.write_bytes(MESSY)
    yuvconv.canonical(messy, tmp_path / "module.txt")
    gen_program("--canonical", messy, tmp_path / "program.txt")
    assert (tmp_path / "module.txt").read_bytes() == (tmp_path / "program.txt").read_bytes()
    # What yuvconv reads from it is what it read from the messy list.
    yuvconv.convert_list(messy, tmp_path / "messy.yuv")
    yuvconv.convert_list(tmp_path / "module.txt", tmp_path / "canonical.yuv")
    data = lambda p: [l for l in p.read_bytes().splitlines() if not l.startswith(b"/")]  # noqa: E731
    assert data(tmp_path / "messy.yuv") == data(tmp_path / "canonical.yuv")
    assert yuvconv.check(messy, tmp_path / "canonical.yuv").passed
    assert yuvconv.check(tmp_path / "module.txt", tmp_path / "messy.yuv").readmemh == ()


def test_canonical_failures(tmp_path):
    messy = tmp_path / "messy.txt"
    messy.write_bytes(MESSY)
    os.link(messy, tmp_path / "link.txt")
    for out in (messy, tmp_path / "link.txt"):
        with pytest.raises(OSError) as raised:
            yuvconv.canonical(messy, out)
        assert raised.value.errno == errno.EINVAL and raised.value.filename2 == out
        assert messy.read_bytes() == MESSY
    with pytest.raises(FileNotFoundError) as raised:
        yuvconv.canonical(tmp_path / "missing.txt", tmp_path / "out.txt")
    assert raised.value.filename == tmp_path / "missing.txt" and not (tmp_path / "out.txt").exists()
    with pytest.raises(FileNotFoundError) as raised:
        yuvconv.canonical(messy, tmp_path / "no" / "out.txt")
    assert raised.value.filename == tmp_path / "no" / "out.txt"
    with pytest.raises(IsADirectoryError) as raised:
        yuvconv.canonical(tmp_path, tmp_path / "out.txt")
    assert raised.value.filename == tmp_path and not (tmp_path / "out.txt").exists()


def test_descriptors_are_never_opened_anew_nor_read_back(tmp_path):
    # A named descriptor open for the other use only is EBADF, as in the
    # programs: opening it anew would empty the file behind it. One FIFO as
    # both files would read back its own output without end.
    listed = tmp_path / "list.txt"
    listed.write_bytes(MESSY)
    code = ("import errno, yuvconv\ntry:\n    yuvconv.generate('ramps', '/dev/stdin')\n"
            "except OSError as e:\n    print(errno.errorcode[e.errno], e.filename)\n")
    with open(listed, "rb") as stdin:
        out = subprocess.run([sys.executable, "-c", code], stdin=stdin, capture_output=True, text=True,
                             timeout=60)
    assert out.stdout == "EBADF /dev/stdin\n" and listed.read_bytes() == MESSY
    os.mkfifo(tmp_path / "fifo")
    code = ("import errno, os, yuvconv\nfd = os.open('fifo', os.O_RDWR)\nos.write(fd, b'1_ff_00_00\\n')\n"
            "try:\n    yuvconv.canonical(f'/dev/fd/{fd}', f'/dev/fd/{fd}')\n"
            "except OSError as e:\n    print(errno.errorcode[e.errno])\n")
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert out.stdout == "EINVAL\n"
