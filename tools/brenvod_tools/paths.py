"""Where the tools find the shipped scenarios and the built programs, from a
source checkout and from an installed tree alike.

  checkout:  tools/brenvod_tools/        scenarios/       build/
  installed: PREFIX/share/brenvod/python/brenvod_tools/
             PREFIX/share/brenvod/scenarios/              PREFIX/bin/
"""

import os
import shutil

PACKAGE = os.path.dirname(os.path.realpath(__file__))
_UP2 = os.path.normpath(os.path.join(PACKAGE, "..", ".."))


def scenarios_dir():
    """tools/brenvod_tools/../../scenarios and
    share/brenvod/python/brenvod_tools/../../scenarios are the same step."""
    return os.path.join(_UP2, "scenarios")


def binary_dirs(build_dir=None):
    out = []
    if build_dir:
        out.append(build_dir)
    if os.environ.get("BRENVOD_BUILD_DIR"):
        out.append(os.environ["BRENVOD_BUILD_DIR"])
    out.append(os.path.join(_UP2, "build"))                      # checkout
    out.append(os.path.normpath(os.path.join(_UP2, "..", "..", "bin")))  # installed
    return out


def find_binary(name, build_dir=None):
    """The first executable NAME in the build or install tree, else on PATH."""
    for d in binary_dirs(build_dir):
        path = os.path.join(d, name)
        if os.access(path, os.X_OK) and os.path.isfile(path):
            return path
    return shutil.which(name)
