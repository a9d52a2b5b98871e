"""Converts an image held as a NumPy array with the yuvconv model, writes it as
a stimulus list that a testbench would load with $readmemh, has yuvconv
compute the expected list, and checks a list of results (here made from the
model with a fault put in, as a faulty design might answer) against it.

usage: python3 convert_image.py [FOLDER]   (the lists are written into FOLDER)"""

import pathlib
import sys

import numpy as np

import yuvconv


def colour_bars(height=48, width=64):
    """A synthetic image: eight colour bars above a grey ramp."""
    bars = np.array([[255, 255, 255], [255, 255, 0], [0, 255, 255], [0, 255, 0],
                     [255, 0, 255], [255, 0, 0], [0, 0, 255], [0, 0, 0]], dtype=np.uint8)
    image = np.empty((height, width, 3), dtype=np.uint8)
    image[: height // 2] = np.repeat(bars, width // len(bars), axis=0)[None, :, :]
    ramp = np.linspace(0, 255, width).astype(np.uint8)
    image[height // 2:] = ramp[None, :, None]
    return image


def write_stimulus(path, image):
    """One data line a pixel, in the spelling $readmemh reads: 1_rr_gg_bb."""
    with open(path, "w") as out:
        out.write(f"// {image.shape[1]}x{image.shape[0]} colour bars, R G B\n")
        for r, g, b in image.reshape(-1, 3).tolist():
            out.write(f"1_{r:02x}_{g:02x}_{b:02x}\n")


def read_values(path):
    """The Y, U, V of each output line (yy_uu_vv) of a list."""
    values = [line.split("_") for line in open(path) if not line.startswith("/")]
    return np.array([[int(c, 16) for c in v] for v in values], dtype=np.uint8)


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    image = colour_bars()

    # The model on the whole image at once.
    yuv = yuvconv.rgb_to_yuv(image)
    print("white, yellow, cyan, green bars as Y U V:", yuv[0, ::8][:4].tolist())

    # The same values through the list converter.
    write_stimulus(folder / "stimulus.txt", image)
    yuvconv.convert_list(folder / "stimulus.txt", folder / "expected.txt")
    assert np.array_equal(read_values(folder / "expected.txt"), yuv.reshape(-1, 3))

    # A design's results as $writememh writes them, with V one too high where
    # the red bar is: the check must find exactly those pixels.
    results = yuv.reshape(-1, 3).copy()
    red = np.all(image.reshape(-1, 3) == [255, 0, 0], axis=1)
    results[red, 2] += 1
    with open(folder / "results.hex", "w") as out:
        out.writelines(f"{y:02x}{u:02x}{v:02x}\n" for y, u, v in results.tolist())

    # The checker reads the results as it would a testbench's, against the
    # values that the stimulus list asks for.
    result = yuvconv.check(folder / "stimulus.txt", folder / "results.hex", max_mismatches=3)
    print(result.report, end="")
    assert not result.passed and result.mismatch_count == red.sum() == 192

if __name__ == "__main__":
    main()
