# SPDX-License-Identifier: MIT
"""What the end-to-end tests share: the texts keltra shows, the records it writes, waiting
for a state, what this machine lets a test do (one probe a capability, which skips the test
with its reason where it is missing), and keltra run on a pseudo-terminal whose output a
terminal emulator reads."""

import fcntl
import functools
import os
import pty
import re
import resource
import select
import shutil
import struct
import subprocess
import termios
import time

import pexpect
import pyte
import pytest

from conftest import KELTRA

QUESTION = "How many passwords would you like to make (max = 999)? "
BANNER = [
    " " * 23 + "V*O*R*N - Key",
    " " * 17 + "A PassWord Generation Kit",
    " " * 15 + "(C) 2026 The keltra developers",
    " " * 15 + "Free to use, share and change",
    "",
    "",
]
COMPLETION = ["PWord.dbf Created.", "and placed in the current directory."]
PROMPT = "Hit any key to return to system"
ESC = "\x1b"

# A generator's shell text that waits until the terminal on its standard input holds a typed
# line: the terminal has dealt with the keys (and echoed them, were its echo on) by then.
WAIT_FOR_TYPED_KEYS = (
    "python3 -c 'import fcntl, struct, termios, time\n"
    "while not struct.unpack(\"i\", fcntl.ioctl(0, termios.FIONREAD, bytes(4)))[0]:\n"
    "    time.sleep(0.01)'")


def number_field(number: int) -> str:
    """The entry number as the list and the screen show it: " 1 ", "12 ", "123"."""
    return (" %d" % number).ljust(3) if number < 100 else "%d" % number


def record(number: int, password: bytes) -> bytes:
    """One list-file record as keltra writes it."""
    return b'"' + number_field(number).encode() + b'","' + password.ljust(8)[:8] + b'"\r\n'


RECORD_LENGTH = len(record(1, b""))


def record_pattern(password=rb"[!-~]{8}"):
    """Any record keltra writes, as record() makes it: the number field of entry 1 to 999
    (group 1), and a password field that `password` matches (group 2)."""
    return re.compile(rb'"( [1-9] | [1-9][0-9]|[1-9][0-9][0-9])","(' + password + rb')"\r\n')


def entry_lines(number, password):
    """The three lines an entry shows."""
    field = number_field(number)
    return ["Creating New Password:", "%s: %s" % (field, password),
            "Writing %s:%s" % (field, password)]


def run_lines(reply, count):
    """The lines of a whole run that makes `count` passwords pw1, pw2, ... (the counting
    generator's): the banner, the question with `reply`, each entry, the completion."""
    lines = BANNER + [QUESTION + reply]
    for number in range(1, count + 1):
        lines += entry_lines(number, "pw%d" % number)
    return lines + COMPLETION


def wait_until(condition, what, timeout=60, process=None, gone_wrong=None):
    """Polls `condition` until it holds; fails with `what` once `timeout` seconds have
    passed, as soon as `process` (when given) has ended, or as soon as `gone_wrong` (when
    given) answers a reason instead of None. Each reason to fail is taken before the look
    at `condition` that it follows, so what was done just before an ending still counts."""
    deadline = time.monotonic() + timeout
    while True:
        ended = process is not None and process.poll() is not None
        wrong = gone_wrong() if gone_wrong is not None else None
        late = time.monotonic() >= deadline
        if condition():
            return
        assert not ended, f"{what} (it ended with {process.returncode})"
        assert wrong is None, f"{what}: {wrong}"
        assert not late, what
        time.sleep(0.01)


# What this machine lets a test do. Each probe looks once and answers None where the
# capability is there, or the reason it is not; `need` skips a test with that reason. A test
# that needs a capability asks its probe, so that a machine without it (a plain chroot, a
# container, a user without root) skips the test and names why, instead of failing it.

SANITIZED = b"__asan_init" in KELTRA.read_bytes()
NOBODY = 65534


def need(probe):
    """Skips the calling test with the reason `probe` answers, if it answers one."""
    reason = probe()
    if reason is not None:
        pytest.skip(reason)


def _fails(command, what):
    try:
        run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=60)
    except OSError as error:
        return f"{what}: {error}"
    if run.returncode == 0:
        return None
    said = (run.stderr or run.stdout).decode(errors="replace").strip()
    return f"{what}: {said or f'exit status {run.returncode}'}"


@functools.cache
def private_mounts():
    """A mount namespace of a test's own whose mounts reach no other (unshare with private
    propagation: a plain chroot, whose / is no mount point, refuses it)."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return "needs root and unshare for a mount namespace of its own"
    return _fails(["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                   "mount -t tmpfs none /proc && ! test -e /proc/self/exe"],
                  "cannot make a mount namespace without /proc here")


def without_proc(command):
    """`command` (a list) run in a mount namespace of its own where /proc is an empty
    tmpfs, or a skip where that cannot be made."""
    if SANITIZED:
        pytest.skip("a program built with AddressSanitizer cannot start without /proc")
    need(private_mounts)
    return ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
            'mount -t tmpfs none /proc && exec "$@"', "sh"] + command


@functools.cache
def another_user():
    """A second user, nobody (uid and gid 65534), that a test run as root may run keltra as
    (with setpriv)."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return "needs root and setpriv to run keltra as another user"
    return _fails(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                   "/bin/true"], "cannot run a program as another user here")


@functools.cache
def children_list():
    """/proc/PID/task/TID/children, the list of a process's children."""
    if not os.path.exists(f"/proc/{os.getpid()}/task/{os.getpid()}/children"):
        return "this system does not list a process's children in /proc"
    return None


@functools.cache
def pseudo_terminals():
    """A pseudo-terminal to run keltra on."""
    try:
        master, slave = pty.openpty()
    except OSError as error:
        return f"cannot open a pseudo-terminal here: {error}"
    os.close(master)
    os.close(slave)
    return None


@functools.cache
def tmux():
    """tmux, a real terminal emulator, that runs without a display."""
    if shutil.which("tmux") is None:
        return "tmux is not installed (make test installs it)"
    return None


@functools.cache
def tracing():
    """strace, with the right to trace a program started under it."""
    if shutil.which("strace") is None:
        return "strace is not installed (make test installs it)"
    return _fails(["strace", "-f", "-qq", "-o", "/dev/null", "/bin/true"],
                  "cannot trace a program here")


def no_core_files():
    """For preexec_fn: the child writes no core file."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def open_terminal(rows=25, columns=80):
    """A pseudo-terminal of `columns` x `rows`: (master, slave)."""
    need(pseudo_terminals)
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return master, slave


def take_terminal():
    """For preexec_fn of a child in a session of its own whose standard input is a terminal's
    slave: that terminal becomes its controlling terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def read_until(fd, wanted, timeout=30):
    """Reads from `fd` until `wanted` has come; returns all read. Fails when `timeout`
    seconds have passed or the output ended first."""
    seen = b""
    deadline = time.monotonic() + timeout
    while wanted not in seen:
        left = deadline - time.monotonic()
        assert left > 0, f"never saw {wanted!r}: {seen[-200:]!r}"
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            data = os.read(fd, 65536)
            assert data, f"output ended before {wanted!r}: {seen[-200:]!r}"
            seen += data
    return seen


def queued(fd):
    """How many bytes wait to be read at `fd`."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def drain(fd):
    """Reads what `fd` has now, without waiting."""
    seen = b""
    while select.select([fd], [], [], 0)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        seen += data
    return seen


class RecordingScreen(pyte.Screen):
    """An emulated screen that answers the cursor-position question and notes, for every
    piece of text drawn, whether the cursor was hidden meanwhile. Outside the scroll region
    it behaves as the VT100 and xterm do."""

    def __init__(self, columns, rows):
        super().__init__(columns, rows)
        self.answers = []
        self.drawn = []
        self.bells = 0

    def write_process_input(self, data):
        self.answers.append(data)

    def draw(self, data):
        self.drawn.append((data, self.cursor.hidden))
        super().draw(data)

    def bell(self, *args):
        self.bells += 1

    def set_margins(self, top=None, bottom=None):
        if not top and not bottom:  # ESC [ r: the whole screen scrolls, the cursor goes home
            self.margins = None
            self.cursor_position()
        else:
            super().set_margins(top, bottom)

    def index(self):
        # Below the scroll region a line feed goes down to the last row and never scrolls.
        if self.margins and self.cursor.y > self.margins.bottom:
            self.cursor.y = min(self.cursor.y + 1, self.lines - 1)
        else:
            super().index()

    def restore_cursor(self):
        # The cursor goes back where it was saved, also below the scroll region.
        saved = self.savepoints[-1].cursor.y if self.savepoints else None
        super().restore_cursor()
        if saved is not None and pyte.modes.DECOM not in self.mode:
            self.cursor.y = saved


class Session:
    """keltra run by `command` (a shell command line) in a pty of `rows` x `columns`."""

    def __init__(self, workdir, generator_dir, command="keltra", rows=25, columns=80):
        env = dict(os.environ, TERM="xterm",
                   PATH=f"{generator_dir}:{KELTRA.parent}:/usr/bin:/bin")
        env.pop("COMSPEC", None)
        self.start(RecordingScreen(columns, rows), workdir, command, env)

    def start(self, screen, workdir, command, env):
        """Runs `command` in a pty of the screen's size, its output fed to `screen`."""
        need(pseudo_terminals)
        self.screen = screen
        self.stream = pyte.ByteStream(self.screen)
        self.output = bytearray()
        self.ended = False
        self.answer_delay = 0.0  # seconds the terminal takes to answer, as over a slow link
        self.answers_due = []  # (when, answer)
        self.child = pexpect.spawn("/bin/sh", ["-c", command], cwd=str(workdir), env=env,
                                   dimensions=(screen.lines, screen.columns))

    def pump(self):
        now = time.monotonic()
        while self.answers_due and self.answers_due[0][0] <= now and not self.ended:
            self.child.send(self.answers_due.pop(0)[1])
        try:
            data = self.child.read_nonblocking(65536, timeout=0.05)
        except pexpect.TIMEOUT:
            return
        except pexpect.EOF:
            self.ended = True
            return
        self.output += data
        self.stream.feed(data)
        for answer in self.screen.answers:
            if self.answer_delay > 0:
                self.answers_due.append((time.monotonic() + self.answer_delay, answer))
            else:
                self.child.send(answer)
        self.screen.answers.clear()

    def wait_for(self, condition, what, timeout=60, gone_wrong=None):
        """Reads the output until `condition` holds; fails when `timeout` seconds have passed,
        the output has ended, or as soon as `gone_wrong` (when given) answers a reason."""
        deadline = time.monotonic() + timeout
        while not condition():
            wrong = gone_wrong() if gone_wrong is not None else None
            assert wrong is None and not self.ended and time.monotonic() < deadline, \
                f"never saw {what}" + (f" ({wrong})" if wrong else "") + ":\n" + \
                "\n".join(self.rows())
            self.pump()

    def finish(self, timeout=120):
        deadline = time.monotonic() + timeout
        while not self.ended:
            assert time.monotonic() < deadline, "keltra never ended:\n" + "\n".join(self.rows())
            self.pump()
        self.child.close()
        return self.child.exitstatus

    def send(self, keys):
        self.child.send(keys)

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def rows_when(self, shown):
        """The screen as it was right after the output `shown` first appeared."""
        screen = pyte.Screen(self.screen.columns, self.screen.lines)
        end = self.output.index(shown) + len(shown)
        pyte.ByteStream(screen).feed(bytes(self.output[:end]))
        return [line.rstrip() for line in screen.display]

    def cursor_row(self):
        return self.screen.cursor.y + 1

    def awaiting_reply(self, redo_count=0):
        """The "? " is shown with the cursor after it, `redo_count` rejections so far."""
        line = self.screen.display[self.screen.cursor.y]
        return (not self.screen.cursor.hidden and self.output.count(b"Redo from start")
                == redo_count and line[:self.screen.cursor.x].endswith("? ")
                and line[self.screen.cursor.x:].strip() == "")


def window(lines, rows=24):
    """What the text window shows after `lines` were written: the latest ones, the cursor's
    row below them blank."""
    shown = (lines + [""])[-rows:]
    return shown + [""] * (rows - len(shown))


def screen(lines):
    """The 80 x 25 screen after `lines`: the text window of 24 rows, row 25 blank."""
    return window(lines) + [""]


class EmulatedScreen(RecordingScreen):
    """A terminal that erases and scrolls in the current background colour (`bce`) or in
    its own default colours (GNU screen's stock setting), and that answers the cursor
    question or never does."""

    def __init__(self, columns, rows, bce=True, answers=True):
        super().__init__(columns, rows)
        self.bce = bce
        self.answers_questions = answers

    def blank(self):
        return self.cursor.attrs if self.bce else self.default_char

    def write_process_input(self, data):
        if self.answers_questions:
            super().write_process_input(data)

    def erase_in_display(self, how=0, *args, **kwargs):
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(
            how, range(self.lines))
        for y in rows:
            for x in range(self.columns):
                self.buffer[y][x] = self.blank()
        if how in (0, 1):
            self.erase_in_line(how)

    def erase_in_line(self, how=0, private=False):
        columns = {0: range(self.cursor.x, self.columns), 1: range(self.cursor.x + 1)}.get(
            how, range(self.columns))
        for x in columns:
            self.buffer[self.cursor.y][x] = self.blank()

    def index(self):
        top, bottom = self.margins or pyte.screens.Margins(0, self.lines - 1)
        scrolls = self.cursor.y == bottom
        super().index()
        if scrolls:
            for x in range(self.columns):
                self.buffer[bottom][x] = self.blank()


class TermSession(Session):
    """A Session on a terminal of kind `term` (None: TERM unset), with more of the
    environment chosen."""

    def __init__(self, workdir, generator_dir, command="keltra", rows=25, columns=80,
                 term="xterm-256color", bce=True, answers=True, env=None):
        environment = dict(os.environ, PATH=f"{generator_dir}:{KELTRA.parent}:/usr/bin:/bin")
        for name in ("COMSPEC", "NO_COLOR", "TERM"):
            environment.pop(name, None)
        if term is not None:
            environment["TERM"] = term
        environment.update(env or {})
        self.start(EmulatedScreen(columns, rows, bce=bce, answers=answers), workdir, command,
                   environment)

    def colours(self):
        """The (foreground, background) pairs found in the 80 x 25 cells."""
        return {(self.screen.buffer[y][x].fg, self.screen.buffer[y][x].bg)
                for y in range(self.screen.lines) for x in range(self.screen.columns)}


class TmuxWindow:
    """keltra run by `command` in a window of tmux, a real terminal emulator, of a server of
    its own, `columns` x `rows`."""

    def __init__(self, workdir, generator_dir, command, columns=80, rows=25):
        need(tmux)
        config = workdir / "tmux.conf"
        config.write_text("set -g status off\n")  # every row is the window's
        self.tmux = ["tmux", "-S", str(workdir / "tmux.socket"), "-f", str(config)]
        env = dict(os.environ, PATH=f"{generator_dir}:{KELTRA.parent}:/usr/bin:/bin")
        env.pop("COMSPEC", None)
        subprocess.run(self.tmux + ["new-session", "-d", "-x", str(columns), "-y", str(rows),
                                    "-c", str(workdir), command], env=env, check=True)

    def run(self, *arguments):
        return subprocess.run(self.tmux + list(arguments), capture_output=True, text=True,
                              check=True).stdout

    def rows(self):
        return [line.rstrip() for line in self.run("capture-pane", "-p", "-t", "0").split("\n")
                ][:-1]

    def history(self):
        """Every row the pane has shown, those scrolled off it first."""
        return [line.rstrip() for line in self.run("capture-pane", "-p", "-t", "0", "-S",
                                                   "-").split("\n")][:-1]

    def cursor(self):
        x, y = self.run("display", "-p", "-t", "0", "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def wait_for(self, condition, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not condition():
            assert time.monotonic() < deadline, f"never saw {what}:\n" + "\n".join(self.rows())
            time.sleep(0.02)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)
