#!/usr/bin/env python3
"""Draws the application icon: a green rounded square with a white "P".

Writes icons/icon.png (256 x 256), icons/icon.ico (16, 32, 48 and 256, PNG
entries) and icons/window-icon.rgba (32 x 32 RGBA, the default window icon
compiled into the executable). Run from the repository root after changing
the drawing; the outputs are committed.
"""
import struct
import zlib

GREEN = (0x34, 0x75, 0x48)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges


def in_rounded_square(x, y):
    margin, radius = 0.0625, 0.18
    lo, hi = margin + radius, 1 - margin - radius
    cx, cy = min(max(x, lo), hi), min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_letter(x, y):
    def rect(x0, y0, x1, y1):
        return x0 <= x <= x1 and y0 <= y <= y1

    def circle(cx, cy, r):
        return (x - cx) ** 2 + (y - cy) ** 2 <= r ** 2

    stem = rect(0.30, 0.22, 0.43, 0.78)
    bowl = rect(0.30, 0.22, 0.50, 0.57) or circle(0.50, 0.395, 0.175)
    hole = rect(0.43, 0.29, 0.50, 0.50) or circle(0.50, 0.395, 0.105)
    return stem or (bowl and not hole)


def pixel(px, py, size):
    coverage, letter = 0, 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if in_rounded_square(x, y):
                coverage += 1
                letter += in_letter(x, y)
    if coverage == 0:
        return (0, 0, 0, 0)
    t = letter / coverage
    rgb = tuple(round(g + (w - g) * t) for g, w in zip(GREEN, WHITE))
    return rgb + (round(255 * coverage / SAMPLES ** 2),)


def rgba(size):
    return bytes(c for py in range(size) for px in range(size) for c in pixel(px, py, size))


def png(size):
    raw = rgba(size)
    rows = b''.join(b'\0' + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def ico(sizes):
    images = [png(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        dim = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


def main():
    with open('icons/icon.png', 'wb') as f:
        f.write(png(256))
    with open('icons/icon.ico', 'wb') as f:
        f.write(ico([16, 32, 48, 256]))
    with open('icons/window-icon.rgba', 'wb') as f:
        f.write(rgba(32))


if __name__ == '__main__':
    main()
