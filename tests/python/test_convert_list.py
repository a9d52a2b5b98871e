"""convert_list: the program's conversion and protection of files, on paths of
every kind, each failure an OSError with its errno and path, and the GIL let go
while it works."""

import errno
import os
import pathlib
import subprocess
import threading

import pytest

import yuvconv

SOURCE = pathlib.Path(os.environ.get("YUVCONV_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLE = SOURCE / "examples" / "colours.txt"
EXPECTED = (SOURCE / "tests" / "fixtures" / "colours.expected").read_bytes()


@pytest.mark.parametrize("kind", [str, pathlib.Path, os.fsencode])
def test_the_shipped_example(tmp_path, kind):
    out = tmp_path / "colours.yuv"
    assert yuvconv.convert_list(kind(EXAMPLE), kind(out)) is None
    assert out.read_bytes() == EXPECTED


def test_the_same_output_as_the_program(tmp_path):
    program = os.environ.get("YUVCONV_PROGRAM")
    if not program:
        pytest.skip("YUVCONV_PROGRAM names no program")
    listing = tmp_path / "in.txt"
    listing.write_bytes(b"// R G B\n1_ff_00_00\n0_12_34_56\n100_ff_00_00\n\n 1 0x0 0 FF\n/last")
    # The program carries its own sanitizer runtime, if any: none is preloaded.
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([program, listing, tmp_path / "program.yuv"], check=True, env=environment)
    yuvconv.convert_list(listing, tmp_path / "module.yuv")
    assert (tmp_path / "module.yuv").read_bytes() == (tmp_path / "program.yuv").read_bytes()


def test_an_output_is_emptied_first(tmp_path):
    out = tmp_path / "out.yuv"
    out.write_bytes(b"x" * 10000)
    yuvconv.convert_list(EXAMPLE, out)
    assert out.read_bytes() == EXPECTED


def failures(tmp_path):
    """Each failure: the call's paths, the exception, its errno, the path it names."""
    folder = tmp_path / "folder"
    folder.mkdir()
    kept = tmp_path / "kept.txt"
    kept.write_bytes(b"1_ff_00_00\n")
    link = tmp_path / "link.txt"
    os.link(kept, link)
    missing = tmp_path / "missing.txt"
    out = tmp_path / "out.yuv"
    return [
        ("missing input", missing, out, FileNotFoundError, errno.ENOENT, missing),
        ("input a folder", folder, out, IsADirectoryError, errno.EISDIR, folder),
        ("output in a missing folder", EXAMPLE, tmp_path / "no" / "out.yuv", FileNotFoundError,
         errno.ENOENT, tmp_path / "no" / "out.yuv"),
        ("output a folder", EXAMPLE, folder, IsADirectoryError, errno.EISDIR, folder),
        ("output the input", kept, kept, OSError, errno.EINVAL, kept),
        ("output a link to the input", kept, link, OSError, errno.EINVAL, kept),
        ("full disk", EXAMPLE, pathlib.Path("/dev/full"), OSError, errno.ENOSPC, pathlib.Path("/dev/full")),
    ]


def test_failures(tmp_path):
    for name, infile, outfile, error, number, path in failures(tmp_path):
        with pytest.raises(error) as raised:
            yuvconv.convert_list(infile, outfile)
        assert raised.value.errno == number, name
        assert raised.value.filename == path, name
        assert raised.value.strerror, name
        if number == errno.EINVAL:
            assert raised.value.strerror == "input and output are the same file", name
            assert raised.value.filename2 == outfile, name
            assert (tmp_path / "kept.txt").read_bytes() == b"1_ff_00_00\n", name
    # A failed input never creates or empties the output.
    assert not (tmp_path / "out.yuv").exists()


def test_arguments_that_are_no_paths(tmp_path):
    with pytest.raises(TypeError):
        yuvconv.convert_list(5, tmp_path / "out.yuv")
    with pytest.raises(ValueError, match="null byte"):
        yuvconv.convert_list("colours\0.txt", tmp_path / "out.yuv")
    with pytest.raises(TypeError):
        yuvconv.convert_list(EXAMPLE)


def test_the_gil_is_released(tmp_path, deadline):
    # The conversion waits on a FIFO that this thread writes: it could not
    # while the conversion held the GIL.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    out = tmp_path / "out.yuv"
    errors = []

    def convert():
        try:
            yuvconv.convert_list(fifo, out)
        except Exception as e:  # reported below
            errors.append(e)

    worker = threading.Thread(target=convert)
    worker.start()
    with open(fifo, "wb") as writer:
        writer.write(EXAMPLE.read_bytes())
    worker.join(timeout=30)
    assert not worker.is_alive() and not errors
    assert out.read_bytes() == EXPECTED


def test_threads_at_once(tmp_path):
    outs = [tmp_path / f"out{i}.yuv" for i in range(8)]
    threads = [threading.Thread(target=yuvconv.convert_list, args=(EXAMPLE, out)) for out in outs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(out.read_bytes() == EXPECTED for out in outs)
