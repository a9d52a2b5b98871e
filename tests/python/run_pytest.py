"""Runs the Python module's tests with pytest, as ctest calls it: the module
from the build folder, nothing written into the source tree. Without pytest or
NumPy it reports the tests skipped (status 77)."""

import os
import sys

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    print(f"{missing.name} is not installed for {sys.executable}: the Python tests are skipped "
          "(on Debian: apt-get install python3-pytest python3-numpy)")
    sys.exit(77)

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", "--rootdir", here, *sys.argv[1:], here]))
