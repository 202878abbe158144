# SPDX-License-Identifier: MIT
"""The Windows zip's files, for release/package.py. A zip keeps no owner,
and must keep none of its builder's either."""
import os
import stat
import struct
import zipfile

from ..package import Contents

# The zip extra fields that keep a Unix owner: PKWARE's, and Info-ZIP's
# three; the oldest of these holds one only when longer than its times.
OWNER_FIELDS = {0x000D: 0, 0x5855: 8, 0x7855: 0, 0x7875: 0}


def owner_fields(extra):
    """The extra fields in a zip's entry that keep a Unix owner."""
    found = []
    while len(extra) >= 4:
        kind, size = struct.unpack_from("<HH", extra)
        if kind in OWNER_FIELDS and size > OWNER_FIELDS[kind]:
            found.append(f"0x{kind:04x}")
        extra = extra[4 + size:]
    return found


def extract(archive, folder):
    archive.extractall(folder)
    # zipfile sets no mode: each file gets the zip's own.
    for info in archive.infolist():
        os.chmod(os.path.join(folder, info.filename), stat.S_IMODE(info.external_attr >> 16))


def read(path):
    """Each entry, with no owner; an entry that keeps its builder's owner, in
    the central directory or in its own header, is a fault."""
    archive = zipfile.ZipFile(path)
    entries, faults = [], []
    with open(path, "rb") as file:
        for info in archive.infolist():
            file.seek(info.header_offset + 26)
            name_size, extra_size = struct.unpack("<HH", file.read(4))
            file.seek(name_size, os.SEEK_CUR)
            fields = owner_fields(info.extra) + owner_fields(file.read(extra_size))
            if fields:
                faults.append(f"{info.filename} keeps its builder's user and group, in extra"
                              f" field {', '.join(sorted(set(fields)))}")
            # Only a zip made on Unix keeps a Unix mode.
            mode = info.external_attr >> 16 if info.create_system == 3 else 0
            entries.append((info.filename, stat.filemode(mode), None))
    return Contents(entries, None, lambda name: "", lambda folder: extract(archive, folder),
                    faults)
