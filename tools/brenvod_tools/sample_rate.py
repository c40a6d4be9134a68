"""The sensor's sample rate, read from common/sample_rate.h, the one place
the daemon and the tools take it from."""
import os
import re

_HERE = os.path.dirname(os.path.abspath(__file__))
# In the checkout the header sits in common/; an installed tree keeps a copy
# beside the package (share/brenvod/sample_rate.h).
CANDIDATES = (os.path.join(_HERE, "..", "..", "common", "sample_rate.h"),
              os.path.join(_HERE, "..", "..", "sample_rate.h"))
HEADER = next((p for p in CANDIDATES if os.path.exists(p)), CANDIDATES[0])


def read(path=HEADER):
    with open(path) as f:
        match = re.search(r"sample_rate_hz\s*=\s*([0-9.]+)\s*;", f.read())
    if match is None:
        raise RuntimeError("%s: no sample_rate_hz" % path)
    return float(match.group(1))


SAMPLE_RATE_HZ = read()
