#!/usr/bin/env python3
"""Writes the firmware image that Tarnwick carries: res/firmware/velmora-0021.hex.

The image is a script of hex lines, each ending in CR LF:
  begin line  FF 38 + the 8-byte field                                  (20 digits)
  page lines  FF 39 + field + page number (high byte first)
              + 64 data bytes + 2 trailing bytes                        (156 digits)
              for pages 84..243, then page 255
  end line    FF 3B + field                                             (20 digits)

The page data is filler from a small linear congruential generator seeded by the page number,
so every run writes the same bytes. Page 84 starts with the firmware version word 0x0021, low
byte first: that is where the device takes its version from after an upgrade.

  make_firmware.py            write the image
  make_firmware.py --check    exit 1 unless the committed image is what this tool writes
  make_firmware.py --out F    write the image to F instead
"""

import argparse
import pathlib
import sys

FIELD = bytes([0x56, 0x4D, 0x52, 0x41, 0x00, 0x00, 0x00, 0x21])  # "VMRA", version 0x0021
VERSION_WORD = 0x0021
FIRST_PAGE_OF_VERSION = 84
PAGES = list(range(84, 244)) + [255]
DEFAULT_OUT = pathlib.Path(__file__).resolve().parent.parent / "firmware" / "velmora-0021.hex"


def page_data(page):
    state = (page * 2654435761 + 12345) & 0xFFFFFFFF
    data = bytearray()
    for _ in range(64):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        data.append((state >> 24) & 0xFF)
    if page == FIRST_PAGE_OF_VERSION:
        data[0] = VERSION_WORD & 0xFF
        data[1] = VERSION_WORD >> 8
    return bytes(data)


def page_line(page):
    data = page_data(page)
    body = bytes([0xFF, 0x39]) + FIELD + bytes([page >> 8, page & 0xFF]) + data
    total = sum(body) & 0xFFFF  # trailing bytes: a 16-bit sum of the line, high byte first
    return body + bytes([total >> 8, total & 0xFF])


def image():
    lines = [bytes([0xFF, 0x38]) + FIELD]
    lines += [page_line(page) for page in PAGES]
    lines.append(bytes([0xFF, 0x3B]) + FIELD)
    return b"".join(line.hex().upper().encode("ascii") + b"\r\n" for line in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the image file with what this tool writes")
    parser.add_argument("--out", type=pathlib.Path, default=DEFAULT_OUT,
                        help="image file (default: %(default)s)")
    args = parser.parse_args()

    text = image()
    if args.check:
        try:
            current = args.out.read_bytes()
        except OSError as error:
            print(f"cannot read {args.out}: {error}", file=sys.stderr)
            return 1
        if current != text:
            print(f"{args.out} differs from the generated image", file=sys.stderr)
            return 1
        print(f"{args.out}: up to date ({len(text)} bytes)")
        return 0

    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_bytes(text)
    print(f"wrote {args.out} ({len(text)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
