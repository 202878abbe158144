#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""cases.py --list SYSTEM
cases.py [--starter STARTER] CASE -- [EMULATOR...] PROGRAM

The process cases: the program as a process, started in every way it may
be, with the exact bytes it must write on standard output and standard
error, in the file a command line makes, or on a terminal's screen, and the
status or the signal it must end with. One list serves the Linux program
and the Windows one (SYSTEM linux or windows), each case with what it
means on each, and some cases on one system alone.

--list prints the cases of SYSTEM, one a line. Given a CASE, starts the
program so: PROGRAM is started under EMULATOR, where given (qemu-user, or
Wine for the Windows program), which passes each set-up on to it as it is.
STARTER, given for the Windows program alone, and so marking it as one, is
tests/windows/starter.cpp's program, which gives it the standard handles
that only a Windows parent can give. Ends with 0 where the program does as
the case expects, 1 where it does not, saying how, and 77 where this
machine cannot make the case's set-up, saying why.
"""
import argparse
import contextlib
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
from dataclasses import dataclass, field, replace

CANNOT_RUN_HERE = 77
# Long enough that no emulator, even Wine in a machine whose processor is
# emulated, reaches it by chance; a program that waits for input reaches
# it, and fails the case instead of hanging the suite.
TIME_LIMIT = 100
LINE = "Hm a kaj se onda pise,"
# The terminal a person sees the line on.
COLUMNS, ROWS = 80, 5

# What the program gets as its standard input and output.
EMPTY, CLOSED, SILENT_PIPE, TERMINAL = "empty closed silent_pipe terminal".split()
FILE, PIPE, FULL, READ_ONLY, BROKEN_PIPE = \
    "file pipe full read_only broken_pipe".split()
BOTH, LINUX, WINDOWS = "both linux windows".split()


class CannotRunHere(Exception):
    """This machine lacks what the case's set-up needs."""


@dataclass
class Case:
    name: str
    args: list = field(default_factory=list)
    stdin: str = EMPTY
    stdout: str = FILE
    stderr_open: bool = True
    # The child's environment: the harness's own, or none, with these
    # settings over it.
    env_cleared: bool = False
    env_set: dict = field(default_factory=dict)
    # Started with SIGPIPE ignored, as when its parent ignores it;
    # otherwise with SIGPIPE at its default action.
    sigpipe_ignored: bool = False
    # Where given, the program is started as a Windows user starts it, by
    # the command interpreter: cmd /c PROGRAM WORDS...
    cmd: list = None
    # A file that the command line writes in the child's folder.
    written: str = None
    # What it must give, as expected() names it, and the reason a failure
    # gives, where it gives one.
    expect: str = "succeeds"
    why: str = ""
    on: str = BOTH


# Words of one letter, with the spaces between them a command line of
# 30,000 characters: near Windows' limit of 32,767.
NEAR_THE_LIMIT = 15000
FULL_IN_CROATIAN = {"LANGUAGE": "hr", "LC_ALL": "C.UTF-8",
                    "LANG": "hr_HR.UTF-8"}

CASES = [
    Case("no_arguments"),
    Case("help_asked_for", args=["--help"]),
    Case("version_asked_for", args=["--version"]),
    Case("empty_argument", args=[""]),
    Case("gender_letters", args=["M", "f", "-m", "--gender=F"]),
    Case("bytes_that_are_not_utf8", args=[b"\xff\xfe", b"\xc3", b"\x80"],
         on=LINUX),
    # In a locale of its own: Wine reads the arguments in the character
    # set that the locale names.
    Case("arguments_not_in_ascii",
         args=["Po\u0161tovana", "\u0416", "\u010d\u0107\u017e\u0161\u0111"],
         env_set={"LC_ALL": "C.UTF-8"}),
    Case("a_command_line_of_30000_characters", args=["M"] * NEAR_THE_LIMIT),
    Case("input_closed", stdin=CLOSED),
    Case("input_a_pipe_never_written", stdin=SILENT_PIPE),
    Case("input_a_terminal", stdin=TERMINAL),
    Case("output_a_pipe", stdout=PIPE),
    Case("empty_environment", env_cleared=True, on=LINUX),
    Case("locale_and_gender_in_environment",
         env_set={"LC_ALL": "hr_HR.UTF-8", "GENDER": "F"}),
    # At a terminal, as a person sees it: the line alone on the screen,
    # and the cursor at the start of the next row.
    Case("at_a_terminal", stdin=TERMINAL, stdout=TERMINAL, expect="shows"),

    Case("output_closed", stdout=CLOSED, expect="fails",
         why="Bad file descriptor"),
    Case("output_a_full_device", stdout=FULL, expect="fails",
         why="No space left on device"),
    Case("output_opened_read_only", stdout=READ_ONLY, expect="fails",
         why="Bad file descriptor"),
    # Like other Unix tools, it lets a reader that went away end it
    # quietly; Windows has no such signal.
    Case("output_a_pipe_whose_reader_has_gone", stdout=BROKEN_PIPE,
         expect="ended_by_sigpipe"),
    Case("output_a_pipe_whose_reader_has_gone_sigpipe_ignored",
         stdout=BROKEN_PIPE, sigpipe_ignored=True, expect="reader_gone"),
    Case("output_and_error_closed", stdout=CLOSED, stderr_open=False,
         expect="fails_unheard"),
    Case("full_device_and_error_closed", stdout=FULL, stderr_open=False,
         expect="fails_unheard"),
    # The reason stays in the C locale's words, whatever language the
    # environment asks for. musl speaks only English, so this guards the
    # builds on glibc.
    Case("full_device_in_a_croatian_environment", stdout=FULL,
         env_set=FULL_IN_CROATIAN, expect="fails",
         why="No space left on device"),

    # As a Windows user runs it, through the command interpreter; `more`
    # passes the line on as it came.
    Case("cmd_into_a_file", cmd=[">", "out.txt"], written="out.txt",
         expect="writes_the_file", on=WINDOWS),
    Case("cmd_to_nul", cmd=[">", "NUL"], expect="writes_nothing_seen",
         on=WINDOWS),
    Case("cmd_through_more", cmd=["|", "more"], on=WINDOWS),
]


@dataclass
class Outcome:
    """What the program gives: an exit status, or the signal that ended it
    as a negative number, and the bytes on each stream and in the written
    file."""
    status: int = 0
    out: bytes = b""
    err: bytes = b""
    written: bytes = b""


def expected(case, windows):
    """What the program must give in the case, on this system."""
    newline = "\r\n" if windows else "\n"

    def line(text):
        return (text + newline).encode()

    def fails(why):
        return Outcome(1, b"", line(f"salutation: write error: {why}"))

    # The Windows C runtime says EINVAL of a pipe whose reader has gone.
    reader_gone = "Invalid argument" if windows else "Broken pipe"
    return {
        "succeeds": lambda: Outcome(0, line(LINE)),
        "shows": lambda: Outcome(0, line(LINE)),
        "fails": lambda: fails(case.why),
        "fails_unheard": lambda: Outcome(1),
        "reader_gone": lambda: fails(reader_gone),
        "ended_by_sigpipe": lambda: (fails(reader_gone) if windows else
                                     Outcome(-signal.SIGPIPE)),
        "writes_the_file": lambda: Outcome(0, written=line(LINE)),
        "writes_nothing_seen": lambda: Outcome(0),
    }[case.expect]()


def cases_of(system):
    other = LINUX if system == WINDOWS else WINDOWS
    return [case for case in CASES if case.on != other]


def windows_path(path):
    """The path as Windows sees it under Wine, whose drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def starter_handles(case):
    """The starter's letters for the handles the case asks for: `c` none,
    `r` a file opened for reading only, `-` the set-up as the harness
    makes it. Under Wine, a descriptor closed here is soon one of Wine's
    own files, and one opened read-only still gives a handle that may
    write, so for those the starter makes the handle."""
    return ("c" if case.stdin == CLOSED else "-") + \
        {CLOSED: "c", READ_ONLY: "r"}.get(case.stdout, "-") + \
        ("-" if case.stderr_open else "c")


def environment(case, emulated):
    """The child's environment. The emulator's own settings are left out:
    one that logs to a file would open it at start-up, on the lowest free
    descriptor, and so fill a standard one that the program should find
    closed. Wine's are its own, and kept."""
    env = {} if case.env_cleared else {
        name: value for name, value in os.environ.items()
        if not (emulated and name.startswith("QEMU_"))}
    env.update(case.env_set)
    return env


def open_terminal():
    """A new pseudo-terminal of COLUMNS by ROWS: its controlling end, and
    the end a program is given."""
    try:
        keep, terminal = os.openpty()
    except OSError as error:
        raise CannotRunHere(f"no pseudo-terminal: {error.strerror}") from None
    fcntl.ioctl(terminal, termios.TIOCSWINSZ,
                struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    return keep, terminal


def read_terminal(keep, deadline):
    """All that the child sent its terminal, read as it comes, so that it
    never waits on a full one. The terminal has nothing more once no
    process holds its other end; None if one still does at the deadline."""
    sent = b""
    while (left := deadline - time.monotonic()) > 0:
        if not select.select([keep], [], [], left)[0]:
            break
        try:
            chunk = os.read(keep, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            return sent
        sent += chunk
    return None


def screen_of(sent):
    """The screen a terminal draws from what it was sent, and its cursor."""
    try:
        import pyte  # pylint: disable=import-outside-toplevel
    except ImportError:
        raise CannotRunHere(
            "no pyte here (Debian's python3-pyte), which draws a screen") \
            from None
    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.ByteStream(screen).feed(sent)
    return [line.rstrip() for line in screen.display], \
        (screen.cursor.x, screen.cursor.y)


def closed_later(stack, *descriptors):
    """The descriptors, each closed when the stack is."""
    for n in descriptors:
        stack.callback(os.close, n)
    return descriptors[0]


def contents(file):
    file.seek(0)
    return file.read()


def read_available(n):
    """What a pipe holds now, all of it written by a child that has ended."""
    os.set_blocking(n, False)
    text = b""
    try:
        while chunk := os.read(n, 4096):
            text += chunk
    except BlockingIOError:
        pass
    return text


def open_input(kind, stack):
    """What the child gets as standard input, None for nothing, and the
    terminal's other end where it is one. The far end of a pipe or a
    terminal is kept open, so that input could come but never does."""
    if kind == EMPTY:
        return closed_later(stack, os.open(os.devnull, os.O_RDONLY)), None
    if kind == SILENT_PIPE:
        return closed_later(stack, *os.pipe()), None
    if kind == TERMINAL:
        # The caller closes the terminal itself once the child has it.
        keep, terminal = open_terminal()
        return terminal, closed_later(stack, keep)
    return None, None


def open_output(kind, stack):
    """What the child gets as standard output, None for nothing, and what
    reads back what it wrote there, once it has ended."""
    if kind == FILE:
        file = stack.enter_context(tempfile.TemporaryFile())
        return file.fileno(), lambda: contents(file)
    if kind == PIPE:
        reader, writer = os.pipe()
        closed_later(stack, reader, writer)
        return writer, lambda: read_available(reader)
    if kind == FULL:
        if not os.access("/dev/full", os.W_OK):
            raise CannotRunHere("this machine has no /dev/full")
        return closed_later(stack, os.open("/dev/full", os.O_WRONLY)), bytes
    if kind == READ_ONLY:
        with tempfile.TemporaryFile() as file:
            return closed_later(stack, os.open(f"/proc/self/fd/{file.fileno()}",
                                               os.O_RDONLY)), bytes
    if kind == BROKEN_PIPE:
        reader, writer = os.pipe()
        os.close(reader)
        return closed_later(stack, writer), bytes
    return None, bytes


def command_line(case, command, windows, starter):
    """The command that starts the program as the case says, and the case as
    the harness itself must set it up for that command."""
    # The child runs in a folder of its own, so paths are made whole.
    command = [os.path.abspath(word) if "/" in word else word
               for word in command]
    emulator, program = command[:-1], command[-1]
    handles = starter_handles(case) if windows else "---"
    if handles != "---":
        # The starter itself gets ordinary descriptors.
        setup = replace(
            case, stdin=EMPTY if case.stdin == CLOSED else case.stdin,
            stdout=FILE if case.stdout in (CLOSED, READ_ONLY) else case.stdout,
            stderr_open=True)
        return emulator + [starter, handles, windows_path(program)], setup
    if case.cmd is not None:
        return emulator + ["cmd", "/c", windows_path(program)] + case.cmd, case
    return emulator + [program] + case.args, case


def start(case, command, windows, starter):
    """Starts the program as the case says, in a folder of its own, waits
    for it, at most TIME_LIMIT seconds, and gives what it did, with what
    went wrong on the way, if anything."""
    argv, setup = command_line(case, command, windows, starter)
    with contextlib.ExitStack() as stack:
        folder = stack.enter_context(
            tempfile.TemporaryDirectory(prefix="salutation-"))
        stdin, terminal = open_input(setup.stdin, stack)
        if setup.stdout == TERMINAL:
            stdout = stderr = stdin
            read_out = read_err = bytes
        else:
            stdout, read_out = open_output(setup.stdout, stack)
            stderr, read_err = open_output(
                FILE if setup.stderr_open else CLOSED, stack)
        closed = [n for n, given in enumerate((stdin, stdout, stderr))
                  if given is None]

        def set_up_child():
            # A terminal is the controlling one, as a person's is.
            if terminal is not None:
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            for n in closed:
                os.close(n)

        try:
            process = subprocess.Popen(
                argv, stdin=stdin, stdout=stdout, stderr=stderr, cwd=folder,
                env=environment(case, emulated=len(command) > 1),
                # Python ignores SIGPIPE, and its children inherit that
                # unless their signals are restored.
                restore_signals=not case.sigpipe_ignored,
                start_new_session=terminal is not None,
                preexec_fn=set_up_child)
        except OSError as error:
            return None, f"cannot start {argv[0]}: {error.strerror}"
        finally:
            # Only the child holds the terminal now: once it, and whatever
            # it started, have ended, nothing more can come.
            if terminal is not None:
                os.close(stdin)

        outcome = Outcome()
        fault = None
        deadline = time.monotonic() + TIME_LIMIT
        if setup.stdout == TERMINAL:
            outcome.out = read_terminal(terminal, deadline)
            if outcome.out is None:
                fault = f"its terminal is still open after {TIME_LIMIT} s"
                outcome.out = b""
        try:
            process.wait(max(0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            fault = (f"still running after {TIME_LIMIT} s: "
                     "it waits for something")
        outcome.status = process.returncode
        if setup.stdout != TERMINAL:
            outcome.out = read_out()
        outcome.err = read_err()
        if case.written:
            with open(os.path.join(folder, case.written), "rb") as file:
                outcome.written = file.read()
        return outcome, fault


def ending(status, verb):
    """How a process ended, by its exit status or, where that is negative,
    by a signal, in the form of the verb `be` given."""
    if status < 0:
        return f"{verb} killed by {signal.Signals(-status).name}"
    return f"exited with status {status}"


def judge(case, outcome, want):
    """How what it gave differs from what the case expects: a list of
    faults."""
    faults = []
    if outcome.status != want.status:
        faults.append(f"it {ending(outcome.status, 'was')}, where it "
                      f"should have {ending(want.status, 'been')}")
    if case.expect == "shows":
        screen, cursor = screen_of(outcome.out)
        if screen != [LINE] + [""] * (ROWS - 1):
            faults.append(f"the screen is not {LINE!r} alone on its first row:"
                          + "".join(f"\n    |{line}|" for line in screen))
        if cursor != (0, 1):
            faults.append(f"the cursor is at column {cursor[0]}, row "
                          f"{cursor[1]}, not at the start of row 1")
        if faults:
            faults.append(f"the terminal was sent {outcome.out!r}")
        return faults
    for stream, got, wanted in (("standard output", outcome.out, want.out),
                                ("standard error", outcome.err, want.err),
                                ("the file it wrote", outcome.written,
                                 want.written)):
        if got != wanted:
            faults.append(f"{stream} is {got!r}, not {wanted!r}")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[0])
    parser.add_argument("--list", choices=(LINUX, WINDOWS))
    parser.add_argument("--starter")
    parser.add_argument("case", nargs="?")
    parser.add_argument("command", nargs="*")
    options = parser.parse_args(argv)
    if options.list:
        print(*(case.name for case in cases_of(options.list)), sep="\n")
        return 0
    windows = options.starter is not None
    cases = {case.name: case
             for case in cases_of(WINDOWS if windows else LINUX)}
    if options.case not in cases or not options.command:
        parser.error("give a case and the program's command")
    case = cases[options.case]

    # Nor does a signal this harness's caller blocks stay blocked.
    signal.pthread_sigmask(signal.SIG_SETMASK, [])
    try:
        outcome, fault = start(case, options.command, windows, options.starter)
        faults = [] if outcome is None else judge(
            case, outcome, expected(case, windows))
        if fault:
            faults.insert(0, fault)
    except CannotRunHere as why:
        print(f"{case.name}: cannot run here: {why}", file=sys.stderr)
        return CANNOT_RUN_HERE
    if faults:
        print(f"{case.name}: {' '.join(map(str, options.command))}:",
              *faults, sep="\n  ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
