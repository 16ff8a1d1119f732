#!/usr/bin/env python3
"""Writes the directory of a group icon: the resource that lists an icon's images by size.

    icon_group.py OUTPUT ID=IMAGE.png [ID=IMAGE.png ...]

Each image is a PNG that the resource list embeds as an ICON resource with that number; the
directory names its size, colour depth, byte count and number, as Windows' icon groups do.
"""

import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError(f"{name}: not a PNG")
    return struct.unpack(">II", data[16:24])


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    entries = []
    for item in argv[2:]:
        number, path = item.split("=", 1)
        with open(path, "rb") as f:
            data = f.read()
        width, height = png_size(data, path)
        if width > 256 or height > 256:
            raise ValueError(f"{path}: icons go up to 256 pixels")
        entries.append(struct.pack("<BBBBHHIH", width % 256, height % 256, 0, 0, 1, 32, len(data), int(number)))
    with open(argv[1], "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(entries)) + b"".join(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
