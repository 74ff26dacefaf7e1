#!/usr/bin/env python3
"""Box-blur reference: reads a raw RGBA picture and the blurred picture
written by the platform, computes the blur in plain Python and exits 0 when
every byte matches.

Usage: box_blur.py WIDTH HEIGHT AMOUNT INPUT.rgba OUTPUT.rgba
Each output byte is the rounded mean of that byte over the box around its
pixel (side: int(amount * 40) made odd; amounts outside 0-1 count as 0.5),
the edge pixels repeated outside the picture.
"""
import sys


def box_size(amount):
    if not 0 <= amount <= 1:
        amount = 0.5
    box = int(amount * 40)
    return box - box % 2 + 1


def blur(data, w, h, amount):
    r = box_size(amount) // 2
    n = (2 * r + 1) ** 2
    out = bytearray(len(data))
    for y in range(h):
        for x in range(w):
            for c in range(4):
                total = 0
                for dy in range(-r, r + 1):
                    yy = min(max(y + dy, 0), h - 1)
                    for dx in range(-r, r + 1):
                        xx = min(max(x + dx, 0), w - 1)
                        total += data[(yy * w + xx) * 4 + c]
                out[(y * w + x) * 4 + c] = (total + n // 2) // n
    return bytes(out)


def main():
    w, h, amount = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    with open(sys.argv[4], "rb") as f:
        data = f.read()
    with open(sys.argv[5], "rb") as f:
        got = f.read()
    want = blur(data, w, h, amount)
    if got != want:
        bad = next(i for i in range(len(want)) if i >= len(got) or got[i] != want[i])
        print(f"differs at byte {bad} (pixel {bad // 4 % w},{bad // 4 // w})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
