"""The yuvconv golden model in Python: BT.601 studio-range YUV from 8-bit RGB.

The same integer arithmetic, to the last bit, as the yuvconv program, its C and
C++ libraries and its SystemVerilog package: each of Y, U (Cb) and V (Cr) is a
weighted sum of R, G and B with 9-bit fixed-point taps, rounded (halves upward),
offset and limited.

  y_conv, u_conv, v_conv   one component of one colour, on ints
  rgb_to_yuv               a NumPy array of colours (an image, a row, a list)
  convert_list             a colour list file, as the yuvconv program converts it
  check                    a design's results against a stimulus list, as yuvconv-check
  generate, cover          stimulus lists and their coverage bins, as yuvconv-gen
  canonical                a stimulus list in the spelling $readmemh reads, as yuvconv-gen

>>> import numpy, yuvconv
>>> yuvconv.rgb_to_yuv(numpy.array([[255, 0, 0]], dtype=numpy.uint8))
array([[ 81,  91, 240]], dtype=uint8)
"""

from ._yuvconv import (CheckResult, ComponentStats, Coverage, CoverageBin, Mismatch, ReadmemhNote, Shift,
                       __version__, canonical, check, convert_list, cover, generate, rgb_to_yuv, u_conv,
                       v_conv, y_conv)

__all__ = ["CheckResult", "ComponentStats", "Coverage", "CoverageBin", "Mismatch", "ReadmemhNote", "Shift",
           "__version__", "canonical", "check", "convert_list", "cover", "generate", "rgb_to_yuv", "u_conv", "v_conv",
           "y_conv"]
