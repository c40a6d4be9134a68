"""The sensor's sample rate, read from common/sample_rate.h, the one place
the daemon and the tools take it from."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common",
                      "sample_rate.h")


def read(path=HEADER):
    with open(path) as f:
        match = re.search(r"sample_rate_hz\s*=\s*([0-9.]+)\s*;", f.read())
    if match is None:
        raise RuntimeError("%s: no sample_rate_hz" % path)
    return float(match.group(1))


SAMPLE_RATE_HZ = read()
