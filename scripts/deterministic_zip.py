#!/usr/bin/env python3
"""Zips a folder the same way every time: entries in name order, every one dated to the release's
time, no owner, permission or extra field of the machine that made it.
    deterministic_zip.py SOURCE_DATE_EPOCH OUTPUT.zip BASE FOLDER
zips BASE/FOLDER as FOLDER/... into OUTPUT.zip.
"""
import os
import sys
import time
import zipfile

MSDOS = 0  # the system the entries say they were made on: Windows reads its attributes
DIRECTORY_ATTRIBUTE = 0x10


def entry(name, date_time, directory):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = MSDOS
    info.external_attr = DIRECTORY_ATTRIBUTE if directory else 0
    info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
    return info


def main():
    epoch, output, base, folder = sys.argv[1:]
    # A zip's dates cannot be earlier than 1980.
    date_time = max(time.gmtime(int(epoch))[:6], (1980, 1, 1, 0, 0, 0))
    names = []
    for root, dirs, files in os.walk(os.path.join(base, folder)):
        relative = os.path.relpath(root, base).replace(os.sep, "/")
        names.append((relative + "/", None))
        names.extend((f"{relative}/{name}", os.path.join(root, name)) for name in files)
    names.sort()
    with zipfile.ZipFile(output, "w") as archive:
        for name, path in names:
            if path is None:
                archive.writestr(entry(name, date_time, True), b"")
            else:
                with open(path, "rb") as data:
                    archive.writestr(entry(name, date_time, False), data.read(),
                                     compresslevel=9)


if __name__ == "__main__":
    main()
