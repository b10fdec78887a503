#!/usr/bin/env python3
"""Draws the module's 36 x 36 icon (17 neurons on a ring, wired, glowing green) as an XPM
with 164 shades of green plus transparency, and prints it as a C++ header."""
import math

SIZE, SHADES = 36, 164
KEYS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


def key(i):
    return KEYS[i // len(KEYS)] + KEYS[i % len(KEYS)]


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


c = (SIZE - 1) / 2
neurons = [(c + 12 * math.sin(math.radians(21 * i)), c + 12 * math.cos(math.radians(21 * i)))
           for i in range(17)]
wires = [(neurons[i], neurons[(i * 7 + 3) % 17]) for i in range(17) if (i * 7 + 3) % 17 != i]

rows = []
for y in range(SIZE):
    row = ""
    for x in range(SIZE):
        r = math.hypot(x - c, y - c)
        if r > 17.5:
            row += "  "
            continue
        v = 0.12 + 0.1 * (1 - r / 17.5)                      # dark disc, lighter inside
        for (ax, ay), (bx, by) in wires:                     # faint wiring
            v = max(v, 0.45 - 0.3 * seg_dist(x, y, ax, ay, bx, by))
        for i, (nx, ny) in enumerate(neurons):               # bright neurons
            v = max(v, 0.55 + 0.45 * (i % 5) / 4 - 0.25 * max(0.0, math.hypot(x - nx, y - ny) - 1))
        if r > 16.5:                                         # rim
            v = 0.05
        row += key(1 + min(SHADES - 1, max(0, int(v * SHADES))))
    rows.append(row)

colours = ['"  \tc None"']
for i in range(SHADES):
    t = i / (SHADES - 1)
    rgb = (int(40 * t * t), int(20 + 235 * t), int(30 * t * t))
    colours.append('"%s\tc #%02X%02X%02X"' % (key(1 + i), *rgb))

print("// The module's icon, drawn by scripts/make_icon.py.")
print("#pragma once\n")
print("static const char* const dendrel_icon_xpm[] = {")
print('    "%d %d %d 2",' % (SIZE, SIZE, SHADES + 1))
for s in colours + ['"%s"' % r for r in rows]:
    print("    %s," % s)
print("};")
