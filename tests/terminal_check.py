#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""terminal_check.py LINE [RUNNER...] -- COMMAND...

What a person sees who runs COMMAND at a terminal: COMMAND is started on a
new terminal of 80 columns and 5 rows, as its standard input, output and
error, through `script` (in RUNNER, where given, such as the test machine's
`run`), and what it sends the terminal is drawn as a terminal would draw it.
The screen must show LINE alone on its first row, with the cursor at the
start of the next and nothing else anywhere, and COMMAND must succeed.
"""
import shlex
import subprocess
import sys

import pyte

COLUMNS, ROWS = 80, 5


def main(argv):
    if len(argv) < 3 or "--" not in argv[2:]:
        sys.exit(__doc__.strip().splitlines()[0])
    line = argv[1]
    split = argv.index("--", 2)
    runner, command = argv[2:split], argv[split + 1:]
    # script gives the command a terminal of its own, of no size until
    # stty gives it one; its own record of the session is thrown away.
    inner = f"stty cols {COLUMNS} rows {ROWS} && exec {shlex.join(command)}"
    run = subprocess.run(runner + ["script", "-qec", inner, "/dev/null"],
                         stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=45, check=False)

    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.ByteStream(screen).feed(run.stdout)
    rows = [row.rstrip() for row in screen.display]
    faults = []
    if run.returncode != 0:
        faults.append(f"it ended with status {run.returncode}")
    if rows != [line] + [""] * (ROWS - 1):
        faults.append(f"the screen is not {line!r} alone on its first row")
    if (screen.cursor.x, screen.cursor.y) != (0, 1):
        faults.append(f"the cursor is at column {screen.cursor.x}, "
                      f"row {screen.cursor.y}, not at the start of row 1")
    if run.stderr:
        faults.append(f"it said {run.stderr!r}")
    if faults:
        print(f"{shlex.join(command)}: " + "; ".join(faults), file=sys.stderr)
        print("the screen:", *(f"|{row}|" for row in rows), sep="\n",
              file=sys.stderr)
        print(f"what the terminal was sent: {run.stdout!r}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
