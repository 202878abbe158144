#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""relro.py PROGRAM

Full RELRO as the running program has it, not only as its headers ask: by
its first write, the data that relocation wrote is read-only. The program
is given, as its standard output, a pipe already full, so that its write
waits there; meanwhile its memory map is read, and the whole pages of its
RELRO segment, placed by where the start of its file is loaded, must not
be writable. Then the pipe is drained, and the program must have written
its line and succeeded.
"""
import fcntl
import os
import struct
import subprocess
import sys
import time

PT_LOAD, PT_GNU_RELRO = 1, 0x6474E552
LINE = b"Hm a kaj se onda pise,\n"
TIME_LIMIT = 100


def relro_pages(path, page):
    """The RELRO segment's whole pages, as a loader protects them, and the
    page the start of the file is loaded at, as the headers place them."""
    with open(path, "rb") as file:
        elf = file.read()
    if elf[:4] != b"\x7fELF":
        sys.exit(f"{path} is not an ELF file")
    wide = elf[4] == 2
    order = "<" if elf[5] == 1 else ">"
    # The program headers' place, size and number, then each header's type,
    # offset, address and size in memory.
    if wide:
        phoff, = struct.unpack_from(order + "Q", elf, 0x20)
        size, count = struct.unpack_from(order + "HH", elf, 0x36)
        fields = order + "I4xQQ8x8xQ"
    else:
        phoff, = struct.unpack_from(order + "I", elf, 0x1C)
        size, count = struct.unpack_from(order + "HH", elf, 0x2A)
        fields = order + "IIIxxxxxxxxI"
    first_load = relro = None
    for i in range(count):
        kind, offset, address, memsz = struct.unpack_from(
            fields, elf, phoff + i * size)
        if kind == PT_LOAD and offset == 0:
            first_load = address & ~(page - 1)
        if kind == PT_GNU_RELRO:
            relro = (address & ~(page - 1),
                     (address + memsz) & ~(page - 1))
    if first_load is None or relro is None or relro[1] <= relro[0]:
        sys.exit(f"{path} has no RELRO segment of a whole page")
    return first_load, relro


def full_pipe():
    """A pipe of one page, filled: the next write to it waits."""
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, os.sysconf("SC_PAGESIZE"))
    os.set_blocking(writer, False)
    filler = 0
    try:
        while True:
            filler += os.write(writer, b"x")
    except BlockingIOError:
        pass
    os.set_blocking(writer, True)
    return reader, writer, filler


def waiting(pid):
    """Whether the process sleeps in a write to a pipe, as far as /proc says."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        state = stat.read().rsplit(")", 1)[1].split()[0]
    with open(f"/proc/{pid}/wchan", encoding="ascii") as wchan:
        where = wchan.read()
    # The kernel's function is pipe_write or anon_pipe_write, by version;
    # some kernels hide where a process sleeps, and show 0.
    return state == "S" and ("pipe_write" in where or where == "0")


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__.strip().splitlines()[0])
    program = os.path.realpath(argv[0])
    page = os.sysconf("SC_PAGESIZE")
    first_load, (start, end) = relro_pages(program, page)

    reader, writer, filler = full_pipe()
    with subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=writer,
                          stderr=subprocess.PIPE) as process:
        os.close(writer)
        deadline = time.monotonic() + TIME_LIMIT
        while process.poll() is None and not waiting(process.pid):
            if time.monotonic() > deadline:
                process.kill()
                sys.exit(f"{program} did not come to its write in "
                         f"{TIME_LIMIT} s")
            time.sleep(0.001)
        with open(f"/proc/{process.pid}/maps", encoding="utf-8") as maps:
            mapped = maps.read().splitlines()

        drained = b""
        while chunk := os.read(reader, 65536):
            drained += chunk
        errors = process.stderr.read()
        status = process.wait()

    faults = []
    if drained[filler:] != LINE or status != 0 or errors:
        faults.append(f"it wrote {drained[filler:]!r} and {errors!r} and "
                      f"ended with {status}, not {LINE!r} and status 0")
    # Each line: start-end perms offset device inode path.
    regions = []
    for line in mapped:
        fields = line.split(maxsplit=5)
        low, high = (int(n, 16) for n in fields[0].split("-"))
        regions.append((low, high, fields[1], int(fields[2], 16),
                        fields[5] if len(fields) > 5 else "", line))
    heads = [low for low, _, _, offset, path, _ in regions
             if path == program and offset == 0]
    if not heads:
        faults.append("its file is not in its memory map while it writes")
    else:
        base = heads[0] - first_load
        relro = [r for r in regions
                 if r[0] < base + end and r[1] > base + start]
        if not relro:
            faults.append("its RELRO pages are not in its memory map")
        faults += [f"writable while it writes: {r[5]}" for r in relro
                   if "w" in r[2]]
    if faults:
        print(f"{program}:", *faults, "its memory map:", *mapped,
              sep="\n  ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
