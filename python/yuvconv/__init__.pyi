import os
from typing import Optional, Union

import numpy
import numpy.typing

__version__: str

def y_conv(r: int, g: int, b: int) -> int: ...
def u_conv(r: int, g: int, b: int) -> int: ...
def v_conv(r: int, g: int, b: int) -> int: ...
def rgb_to_yuv(
    rgb: numpy.typing.NDArray[numpy.uint8],
    flags: Optional[numpy.typing.ArrayLike] = None,
) -> numpy.typing.NDArray[numpy.uint8]: ...
def convert_list(
    infile: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]],
    outfile: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]],
) -> None: ...
