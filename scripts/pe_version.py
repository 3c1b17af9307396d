#!/usr/bin/env python3
"""Prints the version that a Windows program's version block gives, when its four places agree
(the fixed file and product versions, the FileVersion and ProductVersion texts); else each of
them, so that a check comparing the output with one version fails and shows why.
    pe_version.py PROGRAM.exe
"""
import re
import struct
import sys

FIXED_SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def fixed_versions(data):
    at = data.find(FIXED_SIGNATURE)
    if at < 0:
        return {}
    _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<5I", data, at + 4)

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    return {"fixed file": dotted(file_ms, file_ls), "fixed product": dotted(product_ms, product_ls)}


def text_versions(data):
    found = {}
    for key in ("FileVersion", "ProductVersion"):
        # A String entry: its key in UTF-16LE, a NUL, padding to 32 bits, then the value.
        pattern = re.escape((key + "\0").encode("utf-16-le")) + rb"(?:\0\0)?((?:[^\0]\0)+)\0\0"
        match = re.search(pattern, data)
        if match:
            found[key] = match.group(1).decode("utf-16-le")
    return found


def main():
    with open(sys.argv[1], "rb") as program:
        data = program.read()
    versions = {**fixed_versions(data), **text_versions(data)}
    values = set(versions.values())
    if len(versions) == 4 and len(values) == 1:
        print(values.pop())
    else:
        print(", ".join(f"{key} {value}" for key, value in versions.items()) or "no version block")


if __name__ == "__main__":
    main()
