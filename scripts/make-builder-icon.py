#!/usr/bin/env python3
"""Makes the Builder's Windows icon, src/builder/orvane.ico, from the pictures the Linux dialog
shows (src/builder/orvane_icon_32.xpm and orvane_icon_16.xpm): one 16-colour image of each size,
the XPM's colour "None" transparent. Run it again after changing a picture, and commit both.
  scripts/make-builder-icon.py
"""
import pathlib
import re
import struct

BUILDER = pathlib.Path(__file__).resolve().parent.parent / "src" / "builder"


def read_xpm(path):
    """The picture's rows of palette indices (None for transparent) and its palette."""
    lines = re.findall(r'"([^"]*)"', path.read_text())
    width, height, colours, chars = map(int, lines[0].split())
    palette, index_of = [], {}
    for line in lines[1:1 + colours]:
        key, value = line[:chars], line[chars:].split()[-1]
        if value.lower() == "none":
            index_of[key] = None
            continue
        index_of[key] = len(palette)
        palette.append(tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)))
    if len(palette) > 16:
        raise SystemExit(f"{path}: more than 16 colours")
    rows = [[index_of[row[x * chars:(x + 1) * chars]] for x in range(width)]
            for row in lines[1 + colours:1 + colours + height]]
    return rows, palette


def packed_rows(rows, bits, value):
    """The rows bottom-up, `bits` per pixel, each padded to 4 bytes, as BMP data has them."""
    data = b""
    for row in reversed(rows):
        number = 0
        for pixel in row:
            number = (number << bits) | value(pixel)
        row_bits = len(row) * bits
        padded = (row_bits + 31) // 32 * 32
        data += (number << (padded - row_bits)).to_bytes(padded // 8, "big")
    return data


def icon_image(rows, palette):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
    colours += b"\0" * (64 - len(colours))
    pixels = packed_rows(rows, 4, lambda p: 0 if p is None else p)
    mask = packed_rows(rows, 1, lambda p: 1 if p is None else 0)
    return header + colours + pixels + mask


def main():
    images = [icon_image(*read_xpm(BUILDER / f"orvane_icon_{size}.xpm")) for size in (32, 16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    for size, image in zip((32, 16), images):
        directory += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    (BUILDER / "orvane.ico").write_bytes(directory + b"".join(images))


if __name__ == "__main__":
    main()
