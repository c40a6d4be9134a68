#!/usr/bin/python3
"""Writes the gesture scenario traces: one sample triple per line, as the
driver's code attribute answers it, with '#' comment lines.

Channel 0 is the first value, channel 1 three times the second. The
detector's trackers settle after 17 quiet samples; a swipe must begin with
both channels above their bases, stay short (well under 28 samples) and end
on a quiet sample. Up (code 1): channel 0 rises and falls ahead of channel 1.
"""
import os

BASE = (100, 33, 7)
LEAD = (150, 300, 150, 30)   # rise of the channel that the hand reaches first
TRAIL = (20, 100, 200, 100)  # rise of the other channel


def quiet(n):
    return [BASE] * n


def swipe(up):
    first, second = (LEAD, TRAIL) if up else (TRAIL, LEAD)
    return [(BASE[0] + a, BASE[1] + b, BASE[2]) for a, b in zip(first, second)] + quiet(1)


def no_reading(n):
    """Samples the driver marks as carrying no reading; the daemon skips them."""
    return [(65535, 65535, BASE[2])] * n


def held(n, rise=(400, 100)):
    return [(BASE[0] + rise[0], BASE[1] + rise[1], BASE[2])] * n


TRACES = {
    "gesture_swipes.trace": (
        "Quiet baseline (trackers settle), then swipes up, down, up, down,\n"
        "each followed by quiet samples; two no-reading samples (65535,65535)\n"
        "between the first two swipes. Expected codes: 1, 2, 1, 2.",
        quiet(30) + swipe(True) + quiet(4) + no_reading(2) + quiet(4) + swipe(False) + quiet(10)
        + swipe(True) + quiet(10) + swipe(False) + quiet(30)),
    "gesture_hold.trace": (
        "Quiet baseline, then a hand held over the sensor: the trackers take\n"
        "its level as the new base and the detector reports hover (4) once,\n"
        "which is never written to the driver; then the hand leaves.",
        quiet(30) + held(150) + quiet(60)),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (note, samples) in TRACES.items():
        with open(os.path.join(here, name), "w") as out:
            for line in note.splitlines():
                out.write("# " + line + "\n")
            for s in samples:
                out.write("%d,%d,%d\n" % s)


if __name__ == "__main__":
    main()
