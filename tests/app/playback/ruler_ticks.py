"""The time ruler's tick table, computed independently of the view: for each
case "start end type middle" on the command line, prints one line per tick,
"label x", with x for a view and screen 320 points wide, then a line "--".
"""
import sys

STEP = {0: 3600, 1: 1200, 2: 10}
PER_HOUR = {0: 1, 1: 3, 2: 360}
WIDTH = 320.0


def label(t, kind):
    h, m, s = t // 3600, t % 3600 // 60, t % 60
    if kind == 0:
        return "%02d:00" % h
    if kind == 1:
        return "%02d:%02d" % (h, m)
    return "%02d:%02d:%02d" % (h, m, s)


for case in sys.argv[1:]:
    start, end, kind, middle = (int(v) for v in case.split())
    middle = min(max(middle, 0), 86400)
    step = STEP[kind]
    run = start
    while run < end:
        tick = -(-run // step) * step  # the next whole step at or above
        x = WIDTH / 2 + (tick - middle) / 86400.0 * 24 * PER_HOUR[kind] * (WIDTH / 8)
        print(label(tick, kind), "%.6f" % x)
        run += step
    print("--")
