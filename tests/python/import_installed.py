"""Imports the module from an installed folder, as the README tells users to
(PYTHONPATH=P/lib/python3.X/site-packages), and converts a colour with it.

usage: import_installed.py FOLDER VERSION"""

import os
import subprocess
import sys

folder, version = os.path.abspath(sys.argv[1]), sys.argv[2]
code = ("import numpy, yuvconv\n"
        "print(yuvconv.__file__)\n"
        "print(yuvconv.__version__)\n"
        "print(yuvconv.rgb_to_yuv(numpy.array([[255, 0, 0]], dtype=numpy.uint8)))\n")
environment = dict(os.environ, PYTHONPATH=folder)
out = subprocess.run([sys.executable, "-c", code], env=environment, cwd="/", capture_output=True,
                     text=True)
lines = out.stdout.splitlines()
if out.returncode != 0 or len(lines) != 3:
    sys.exit(f"FAILED: {out.stderr}{out.stdout}")
if not lines[0].startswith(folder + os.sep):
    sys.exit(f"FAILED: yuvconv imported from {lines[0]}, not from {folder}")
if lines[1] != version or lines[2] != "[[ 81  91 240]]":
    sys.exit(f"FAILED: version {lines[1]}, converted {lines[2]}")
print(f"yuvconv {version} imported from {folder}: {lines[2]}")
